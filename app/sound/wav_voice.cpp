#include "app/sound/wav_voice.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/base/console.h"
#include "app/tape_codec/wav_decode.h"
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

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

bool Refuse(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

}  // namespace

const char* Wav_Find_Chunks(const uint8_t* file, size_t size, Wav_Chunks& out) {
  out = Wav_Chunks{};
  if (file == nullptr || size < 12 || std::memcmp(file, "RIFF", 4) != 0) return "pas un fichier RIFF";
  bool have_format = false;
  size_t at = 12;
  while (at + 8 <= size) {
    const uint8_t* id = file + at;
    const uint32_t length = U32(file + at + 4);
    const size_t body = at + 8;
    const size_t room = size - body;
    if (std::memcmp(id, "fmt ", 4) == 0 && !have_format) {
      if (length < 16 || length > room) return "bloc \"fmt \" tronqué";
      out.fmt_at = body;
      out.fmt_length = length;
      have_format = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      if (!have_format) return "bloc \"data\" avant le bloc \"fmt \"";
      out.data_at = body;
      out.data_length = length;
      return nullptr;
    }
    // 64-bit sizes: a length near 4 GB cannot wrap the walk back.
    at = body + static_cast<size_t>(length) + (length & 1u);
  }
  return have_format ? "pas de bloc \"data\"" : "pas de bloc \"fmt \"";
}

bool Wav_Parse(const uint8_t* file, size_t size, Wav_Sound& out, std::string* why) {
  out = Wav_Sound{};
  if (file == nullptr || size < 12 || std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WAVE", 4) != 0) {
    return Refuse(why, "pas un fichier RIFF/WAVE");
  }
  Wav_Chunks chunks;
  if (const char* fault = Wav_Find_Chunks(file, size, chunks); fault != nullptr) return Refuse(why, fault);
  const uint8_t* f = file + chunks.fmt_at;
  out.format = U16(f);
  out.channels = U16(f + 2);
  out.rate = U32(f + 4);
  out.byte_rate = U32(f + 8);
  out.block_align = U16(f + 12);
  out.bits = U16(f + 14);
  if (out.block_align == 0) return Refuse(why, "taille de trame nulle");
  if (out.bits != 8 && out.bits != 16) return Refuse(why, std::to_string(out.bits) + " bits par échantillon non pris en charge");
  if (out.channels != 1 && out.channels != 2) return Refuse(why, std::to_string(out.channels) + " voies non prises en charge");
  if (out.block_align != out.channels * out.bits / 8) return Refuse(why, "taille de trame incohérente");
  if (out.rate == 0) return Refuse(why, "fréquence nulle");
  // The data the header promises, as far as the file holds it, in whole frames.
  const size_t bytes = std::min<size_t>(chunks.data_length, size - chunks.data_at);
  out.frames = static_cast<uint32_t>(bytes / out.block_align);
  if (out.frames == 0) return Refuse(why, "aucune donnée son");
  out.data_offset = chunks.data_at;
  out.data_bytes = out.frames * out.block_align;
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
