// WAV files whose header sizes disagree with the file: written by a recorder to a pipe
// (it cannot go back to fill in the lengths: 0xFFFFFFFF or 0), cut short by a crash (a
// data length past the end, a last frame cut in two), or with a RIFF size smaller than
// the file. Each holds the same 1,000 frames, in 8-bit, 16-bit and float samples; every
// tool takes those frames and says the one line the row gives.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tools/real_files.h"

namespace pipewavs {

using realfiles::Bytes;

constexpr uint32_t Frames = 1000;

// The deck's sample of frame i: every value, edges everywhere, no two frames alike in a row.
inline uint8_t Sample(uint32_t i) { return static_cast<uint8_t>(i * 7 + 3); }
inline Bytes Deck_Samples() {
  Bytes s(Frames);
  for (uint32_t i = 0; i < Frames; ++i) s[i] = Sample(i);
  return s;
}

struct Format {
  const char* what;
  uint16_t tag, bits;
};
inline const Format Formats[] = {{"8-bit", 1, 8}, {"16-bit", 1, 16}, {"float", 3, 32}};

struct Row {
  std::string what;
  Format format;
  Bytes file;
  uint32_t taken;    // bytes of samples taken (whole frames)
  std::string line;  // the line said, without its line end
  std::string gist;  // what the WAV analyser's status line says of it
};

// The frames in the format: the 8-bit value in the top byte, or as a float of the same level.
inline Bytes Data(const Format& f) {
  const uint32_t size = f.bits / 8u;
  Bytes data(Frames * size, 0);
  for (uint32_t i = 0; i < Frames; ++i) {
    const int v = Sample(i) - 128;
    uint8_t* at = data.data() + i * size;
    if (f.tag == 3) {
      const float level = static_cast<float>(v) / 128.0f;
      std::memcpy(at, &level, 4);
    } else if (f.bits == 8) {
      at[0] = Sample(i);
    } else {
      at[1] = static_cast<uint8_t>(v);
    }
  }
  return data;
}

inline Bytes Plain(const Format& f) {
  Bytes fmt = realfiles::Fmt_Body(1, f.bits, 44100);
  realfiles::Put16(fmt, 0, f.tag);
  return realfiles::Riff({{"fmt ", fmt}, {"data", Data(f)}});
}

// Offsets in the plain 44-byte header.
constexpr size_t Riff_At = 4;
constexpr size_t Data_Length_At = 40;

inline std::vector<Row> Rows() {
  std::vector<Row> rows;
  const std::string head = "Fichier WAV lu malgré son en-tête : ";
  for (const Format& f : Formats) {
    const uint32_t bytes = Frames * (f.bits / 8u);
    const uint32_t size = 44 + bytes;
    const std::string n = std::to_string(bytes);
    const std::string file_size = std::to_string(size);
    const std::string riff_after = " pour un fichier de " + file_size + " octets (" + std::to_string(size - 8) +
                                   " attendus), ignorée";
    {
      Bytes w = Plain(f);
      realfiles::Put32(w, Riff_At, 0xFFFFFFFFu);
      realfiles::Put32(w, Data_Length_At, 0xFFFFFFFFu);
      rows.push_back({std::string(f.what) + ", sizes 0xFFFFFFFF (pipe)", f, w, bytes,
                      head + "taille des données 4294967295 (fichier écrit en flux), les " + n +
                          " octets jusqu'à la fin du fichier sont lus ; taille RIFF 4294967295" + riff_after,
                      "Fichier WAV fichier écrit en flux, lu jusqu'à sa fin"});
    }
    {
      Bytes w = Plain(f);
      realfiles::Put32(w, Riff_At, 0);
      realfiles::Put32(w, Data_Length_At, 0);
      rows.push_back({std::string(f.what) + ", sizes 0 (pipe)", f, w, bytes,
                      head + "taille des données 0 (fichier écrit en flux), les " + n +
                          " octets jusqu'à la fin du fichier sont lus ; taille RIFF 0" + riff_after,
                      "Fichier WAV fichier écrit en flux, lu jusqu'à sa fin"});
    }
    {
      // The header of a recording of 5,000 frames stopped by a crash after 1,000 and a
      // piece of the next (none in 8-bit: a frame is one byte).
      Bytes w = Plain(f);
      const uint32_t claimed = 5000 * (f.bits / 8u);
      realfiles::Put32(w, Riff_At, 36 + claimed);
      realfiles::Put32(w, Data_Length_At, claimed);
      const uint32_t piece = f.bits / 8u - 1;
      w.insert(w.end(), piece, 0x5A);
      const std::string left = piece == 0 ? "" : ", " + std::to_string(piece) + " octet(s) d'une trame incomplète laissé(s)";
      const uint32_t cut_size = size + piece;
      rows.push_back({std::string(f.what) + ", data length past the end (cut short)", f, w, bytes,
                      head + "taille des données " + std::to_string(claimed) +
                          " au-delà de la fin du fichier (enregistrement interrompu), les " + n + " octets présents sont lus" +
                          left + " ; taille RIFF " + std::to_string(36 + claimed) + " pour un fichier de " +
                          std::to_string(cut_size) + " octets (" + std::to_string(cut_size - 8) +
                          " attendus), ignorée",
                      "Fichier WAV enregistrement interrompu, lu jusqu'à sa fin"});
    }
    {
      Bytes w = Plain(f);
      realfiles::Put32(w, Riff_At, size - 8 - 600);
      rows.push_back({std::string(f.what) + ", RIFF size smaller than the file", f, w, bytes,
                      head + "taille RIFF " + std::to_string(size - 8 - 600) + riff_after,
                      "Fichier WAV taille RIFF de l'en-tête ignorée"});
    }
  }
  return rows;
}

}  // namespace pipewavs
