#include "app/sound/wav_voice.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/base/console.h"
#include "app/tape_codec/wav_decode.h"
#include "core/Core.h"
#include "host/host.h"

std::atomic<uint32_t> WAV_Play_Position{0};
void (*WAV_Follow_Report)(uint32_t position) = nullptr;

namespace {

// The reported code when the host has no sound device, and when it refuses a voice.
constexpr int32_t Code_No_Device = static_cast<int32_t>(0x88960004u);
constexpr int32_t Code_Bad_Voice = static_cast<int32_t>(0x80070057u);

struct Voice_State {
  std::mutex mutex;
  host::Voice voice = 0;
  uint64_t played_gone = 0;   // what the last voice had played when it was forgotten
};
Voice_State& V() {
  static Voice_State* state = new Voice_State;  // never destroyed: a follower may outlive statics
  return *state;
}

bool Refuse(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

}  // namespace

bool Wav_Parse(const uint8_t* file, size_t size, Wav_Sound& out, std::string* why, std::string* said) {
  out = Wav_Sound{};
  if (said != nullptr) said->clear();
  if (file == nullptr || size < 12 || std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WAVE", 4) != 0) {
    return Refuse(why, "pas un fichier RIFF/WAVE");
  }
  // The chunks are walked as the deck walks them: a file the deck refuses for its
  // chunks is refused here too, with the same reason.
  if (size > UINT32_MAX) return Refuse(why, "fichier trop grand");
  TapeWavVerdict verdict;
  Core_Tape_WAV_Check(file, static_cast<uint32_t>(size), &verdict);
  if (verdict.Header_Read == 0) return Refuse(why, verdict.Reason);
  // The core takes no more samples than the file holds (a file written to a pipe or cut
  // short gives those up to its end); checked all the same, the voice reads them.
  if (uint64_t{verdict.Data_Offset} + verdict.Data_Size > size) return Refuse(why, "taille des données hors du fichier");
  out.format = verdict.Format;
  out.channels = verdict.Channels;
  out.rate = verdict.Sample_Rate;
  out.byte_rate = verdict.Byte_Rate;
  out.block_align = verdict.Block_Align;
  out.bits = verdict.Bits_Per_Sample;
  if (out.block_align == 0) return Refuse(why, "taille de trame nulle");
  if (out.bits != 8 && out.bits != 16) return Refuse(why, std::to_string(out.bits) + " bits par échantillon non pris en charge");
  if (out.channels != 1 && out.channels != 2) return Refuse(why, std::to_string(out.channels) + " voies non prises en charge");
  if (out.block_align != out.channels * out.bits / 8) return Refuse(why, "taille de trame incohérente");
  if (out.rate == 0) return Refuse(why, "fréquence nulle");
  // The data in whole frames.
  out.frames = verdict.Data_Size / out.block_align;
  if (out.frames == 0) return Refuse(why, "aucune donnée son");
  out.data_offset = verdict.Data_Offset;
  out.data_bytes = out.frames * out.block_align;
  if (said != nullptr) *said = verdict.Mend_Line;
  return true;
}

int Audio_Play_WAV_Buffer(const uint8_t* file, size_t size, uint32_t start) {
  Wav_Sound sound;
  std::string why;
  if (!Wav_Parse(file, size, sound, &why)) {
    Console_Print("Fichier WAV refusé : " + why + "\r\n", true, true);
    return 0;
  }
  if (start >= sound.frames) {
    Console_Print("Position de lecture au-delà de la fin du fichier WAV\r\n", true, true);
    return 0;
  }
  if (!host::Audio_Is_Open() && !host::Audio_Open()) {
    Console_Print("Erreur creation ressource SDL2 - Code erreur : " + std::to_string(Code_No_Device) + "\r\n");
    return 0;
  }
  host::Voice_Desc desc;
  desc.data = file + sound.data_offset;
  desc.bytes = sound.data_bytes;
  desc.rate = sound.rate;
  desc.channels = static_cast<uint8_t>(sound.channels);
  desc.bits = static_cast<uint8_t>(sound.bits);
  desc.play_begin = start;
  desc.play_length = sound.frames - start;
  const host::Voice voice = host::Audio_Voice_Create(desc);
  if (voice == 0) {
    Console_Print("Erreur creation ressource voie 1 - Code erreur : " + std::to_string(Code_Bad_Voice) + "\r\n");
    return 0;
  }
  Voice_State& v = V();
  host::Voice old = 0;
  {
    std::lock_guard<std::mutex> lock(v.mutex);
    old = v.voice;
    v.voice = voice;
    v.played_gone = 0;
  }
  if (old != 0) host::Audio_Voice_Destroy(old);
  return 1;
}

bool Audio_Start_PCM_Voice() {
  Voice_State& v = V();
  std::lock_guard<std::mutex> lock(v.mutex);
  if (v.voice == 0) return false;
  host::Audio_Voice_Start(v.voice);
  return true;
}

void Audio_Stop_PCM_Voice() {
  Voice_State& v = V();
  std::lock_guard<std::mutex> lock(v.mutex);
  if (v.voice == 0) return;
  host::Audio_Voice_Stop(v.voice);
  // The follower may end after this: it then counts what the voice had played.
  v.played_gone = host::Audio_Voice_Played(v.voice);
  host::Audio_Voice_Destroy(v.voice);
  v.voice = 0;
}

bool Audio_PCM_Voice_Exists() {
  Voice_State& v = V();
  std::lock_guard<std::mutex> lock(v.mutex);
  return v.voice != 0;
}

uint64_t Audio_PCM_Voice_Played() {
  Voice_State& v = V();
  std::lock_guard<std::mutex> lock(v.mutex);
  return v.voice != 0 ? host::Audio_Voice_Played(v.voice) : 0;
}

void Thread_Lecture_Son_WAV(const std::atomic<bool>& stop) {
  Voice_State& v = V();
  const auto period = std::chrono::nanoseconds(1000000000 / WAV_Follow_Rate);
  auto next = std::chrono::steady_clock::now();
  while (WAV_Playing.load() == 1 && !stop.load(std::memory_order_relaxed)) {
    uint64_t played = 0;
    bool queued = false;
    {
      std::lock_guard<std::mutex> lock(v.mutex);
      if (v.voice != 0) {
        played = host::Audio_Voice_Played(v.voice);
        queued = host::Audio_Voice_Queued(v.voice);
      }
    }
    if (queued && WAV_Follow_Report != nullptr) {
      WAV_Follow_Report(WAV_Play_Position.load() + static_cast<uint32_t>(played));
    }
    next += period;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;
    std::this_thread::sleep_until(next);
  }
  uint64_t played;
  {
    std::lock_guard<std::mutex> lock(v.mutex);
    played = v.voice != 0 ? host::Audio_Voice_Played(v.voice) : v.played_gone;
  }
  if (Console_Is_Open.load() != 0) Console_Print("Fin Thread Lecture son WAV \r\n");
  WAV_Play_Position.fetch_add(static_cast<uint32_t>(played));
}
