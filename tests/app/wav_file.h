// An 8-bit mono 44,100 Hz WAV file as tape tests build them: the plain 44-byte header,
// whose data chunk claims `claimed` samples, then the samples held.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace apptest {

inline std::vector<uint8_t> Wav_8_Bit_Mono(const std::vector<uint8_t>& samples, uint32_t claimed) {
  std::vector<uint8_t> w(44 + samples.size());
  auto put32 = [&w](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) w[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::memcpy(w.data(), "RIFF", 4);
  put32(4, 36 + claimed);
  std::memcpy(w.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  w[20] = 1;  // PCM
  w[22] = 1;  // mono
  put32(24, 44100);
  put32(28, 44100);
  w[32] = 1;
  w[34] = 8;
  std::memcpy(w.data() + 36, "data", 4);
  put32(40, claimed);
  std::copy(samples.begin(), samples.end(), w.begin() + 44);
  return w;
}

inline std::vector<uint8_t> Wav_8_Bit_Mono(const std::vector<uint8_t>& samples) {
  return Wav_8_Bit_Mono(samples, static_cast<uint32_t>(samples.size()));
}

}  // namespace apptest
