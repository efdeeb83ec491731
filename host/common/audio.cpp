// The mixer behind every voice: per-voice resampling by linear interpolation from the
// voice's rate to the device's, the voice's filter at the voice's rate, its volume,
// then the bus's filter and volume. The device backend pulls frames from Mix_Audio.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "host/audio.h"
#include "host/backend.h"

namespace host {
namespace {

// One filter channel. The high-pass is one-pole; the low-pass a state-variable filter
// run twice per sample so that it stays stable up to a cutoff near a quarter of the rate.
struct Filter_State {
  float x1 = 0, y1 = 0;     // high-pass memory
  float low = 0, band = 0;  // low-pass memory
};

struct Filter_Coeffs {
  Filter filter;
  float hp_a = 0;
  float lp_f = 0;
  uint32_t rate = 0;
  void Set(Filter f, uint32_t r) {
    filter = f;
    rate = r;
    if (r == 0) return;
    hp_a = 1.0f / (1.0f + 2.0f * static_cast<float>(M_PI) * f.cutoff_hz / static_cast<float>(r));
    lp_f = 2.0f * std::sin(static_cast<float>(M_PI) * std::min(f.cutoff_hz, r * 0.24f) / (2.0f * r));
  }
  // One sample through the filter of the given type.
  template <Filter_Type Type>
  float Run_As(Filter_State& s, float x) const {
    if constexpr (Type == Filter_Type::High_Pass) {
      const float y = hp_a * (s.y1 + x - s.x1);
      s.x1 = x;
      s.y1 = y;
      return y;
    } else if constexpr (Type == Filter_Type::Low_Pass) {
      for (int i = 0; i < 2; ++i) {
        s.low += lp_f * s.band;
        const float high = x - s.low - filter.one_over_q * s.band;
        s.band += lp_f * high;
      }
      return s.low;
    } else {
      return x;
    }
  }
  float Run(Filter_State& s, float x) const {
    switch (filter.type) {
      case Filter_Type::High_Pass:
        return Run_As<Filter_Type::High_Pass>(s, x);
      case Filter_Type::Low_Pass:
        return Run_As<Filter_Type::Low_Pass>(s, x);
      default:
        return Run_As<Filter_Type::None>(s, x);
    }
  }
};

struct Voice_State {
  Voice_Desc desc;
  uint32_t frames = 0;  // frames in the buffer
  uint32_t begin = 0, end = 0;
  bool playing = false;
  float volume = 1;
  Filter_Coeffs coeffs;
  Filter filter;
  Filter_State fs[2];
  uint32_t next = 0;  // next frame to read
  bool primed = false;
  bool finished = false;
  float prev[2] = {0, 0}, cur[2] = {0, 0};
  double frac = 0;
  double ratio = 1.0;
  std::atomic<uint64_t> played{0};
};

struct Bus_State {
  Filter filter;
  Filter_Coeffs coeffs;
  Filter_State fs[2];
  float volume = 1;
  // The voices' sum before the filter; kept between calls so the device's callback
  // allocates nothing once it has seen its largest request.
  std::vector<float> mix;
};

std::mutex g_mutex;
std::map<Voice, std::unique_ptr<Voice_State>> g_voices;
std::map<Audio_Bus, std::unique_ptr<Bus_State>> g_buses;
Voice g_next_voice = 1;
Audio_Bus g_next_bus = 1;
bool g_open = false;
uint32_t g_rate = 48000;
uint32_t g_buffer = 0;
std::atomic<uint64_t> g_frames_mixed{0};

// A voice's buffer may be a ring another thread keeps writing ahead of the play
// position: its bytes are read as relaxed atomics (plain loads on the machine).
inline int Byte(const uint8_t* p) {
  return std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(p)).load(std::memory_order_relaxed);
}

float Sample(const Voice_State& v, uint32_t frame, int channel) {
  const auto* base = static_cast<const uint8_t*>(v.desc.data);
  int ch = v.desc.channels == 2 ? channel : 0;
  if (v.desc.bits == 8) {
    return (Byte(base + static_cast<size_t>(frame) * v.desc.channels + ch) - 128) / 128.0f;
  }
  const uint8_t* p = base + (static_cast<size_t>(frame) * v.desc.channels + ch) * 2;
  return static_cast<int16_t>(Byte(p) | (Byte(p + 1) << 8)) / 32768.0f;
}

// Moves to the next source frame (back to the start of a looping voice), the current one
// becoming the previous; false, the voice finished, at the end.
inline bool Step_Source(Voice_State& v) {
  if (v.next >= v.end) {
    if (!v.desc.loop) {
      v.finished = true;
      return false;
    }
    v.next = v.begin;
  }
  v.prev[0] = v.cur[0];
  v.prev[1] = v.cur[1];
  return true;
}

// Reads the next source frame through the voice's filter into cur; false at the end.
bool Advance(Voice_State& v) {
  if (!Step_Source(v)) return false;
  for (int c = 0; c < 2; ++c) v.cur[c] = v.coeffs.Run(v.fs[c], Sample(v, v.next, c));
  ++v.next;
  v.played.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// Advance for one filter type and sample form, the frames read counted in `played`
// rather than in the shared counter: the same arithmetic, without a branch per sample.
template <Filter_Type Type, bool Stereo16>
inline bool Advance_As(Voice_State& v, uint64_t& played) {
  if (!Step_Source(v)) return false;
  float in[2];
  if constexpr (Stereo16) {
    const uint8_t* p = static_cast<const uint8_t*>(v.desc.data) + static_cast<size_t>(v.next) * 4;
    in[0] = static_cast<int16_t>(Byte(p) | (Byte(p + 1) << 8)) / 32768.0f;
    in[1] = static_cast<int16_t>(Byte(p + 2) | (Byte(p + 3) << 8)) / 32768.0f;
  } else {
    in[0] = Sample(v, v.next, 0);
    in[1] = Sample(v, v.next, 1);
  }
  for (int c = 0; c < 2; ++c) v.cur[c] = v.coeffs.Run_As<Type>(v.fs[c], in[c]);
  ++v.next;
  ++played;
  return true;
}

// One voice's frames added into `dst`, its interpolation state kept in locals (the
// stores into `dst` would otherwise make the compiler read it back every frame).
template <Filter_Type Type, bool Stereo16>
void Mix_Voice(Voice_State& v, float* dst, uint32_t frames, double step) {
  uint64_t played = 0;
  const float volume = v.volume;
  double frac = v.frac;
  for (uint32_t i = 0; i < frames && !v.finished; ++i) {
    const float t = static_cast<float>(frac);
    dst[2 * i] += (v.prev[0] + (v.cur[0] - v.prev[0]) * t) * volume;
    dst[2 * i + 1] += (v.prev[1] + (v.cur[1] - v.prev[1]) * t) * volume;
    frac += step;
    while (frac >= 1.0 && !v.finished) {
      frac -= 1.0;
      Advance_As<Type, Stereo16>(v, played);
    }
  }
  v.frac = frac;
  v.played.fetch_add(played, std::memory_order_relaxed);
}

template <Filter_Type Type>
void Mix_Voice_Of_Type(Voice_State& v, float* dst, uint32_t frames, double step) {
  if (v.desc.bits == 16 && v.desc.channels == 2) {
    Mix_Voice<Type, true>(v, dst, frames, step);
  } else {
    Mix_Voice<Type, false>(v, dst, frames, step);
  }
}

}  // namespace

bool Audio_Open() {
  uint32_t rate = 48000, buffer = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_open) return true;
  }
  bool ok = Current_Backend().Audio_Open(&rate, &buffer);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_open = ok;
  if (ok) {
    g_rate = rate;
    g_buffer = buffer;
    for (auto& [id, b] : g_buses) b->coeffs.Set(b->filter, g_rate);
  }
  return ok;
}

void Audio_Close() {
  bool was;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    was = g_open;
    g_open = false;
  }
  if (was) Current_Backend().Audio_Close();
}

bool Audio_Is_Open() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_open;
}
uint32_t Audio_Device_Rate() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_rate;
}
uint64_t Audio_Frames_Mixed() { return g_frames_mixed.load(); }

uint32_t Audio_Device_Buffer_Frames() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_buffer;
}

Audio_Bus Audio_Bus_Create(Filter filter) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto b = std::make_unique<Bus_State>();
  b->filter = filter;
  b->coeffs.Set(filter, g_rate);
  Audio_Bus id = g_next_bus++;
  g_buses[id] = std::move(b);
  return id;
}

void Audio_Bus_Destroy(Audio_Bus bus) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_buses.erase(bus);
  for (auto& [id, v] : g_voices) {
    if (v->desc.bus == bus) v->desc.bus = 0;
  }
}

void Audio_Bus_Set_Volume(Audio_Bus bus, float volume) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_buses.find(bus);
  if (it != g_buses.end()) it->second->volume = volume;
}

Voice Audio_Voice_Create(const Voice_Desc& desc) {
  if (!desc.data || desc.rate == 0 || (desc.channels != 1 && desc.channels != 2) ||
      (desc.bits != 8 && desc.bits != 16)) {
    return 0;
  }
  const uint32_t frame_bytes = desc.channels * desc.bits / 8u;
  const uint32_t frames = desc.bytes / frame_bytes;
  if (frames == 0 || desc.play_begin >= frames) return 0;
  auto v = std::make_unique<Voice_State>();
  v->desc = desc;
  v->frames = frames;
  v->begin = desc.loop ? 0 : desc.play_begin;
  v->end = desc.loop || desc.play_length == 0 ? frames : std::min(frames, desc.play_begin + desc.play_length);
  v->next = v->begin;
  v->coeffs.Set(Filter{}, desc.rate);
  std::lock_guard<std::mutex> lock(g_mutex);
  if (desc.bus && !g_buses.count(desc.bus)) v->desc.bus = 0;
  Voice id = g_next_voice++;
  g_voices[id] = std::move(v);
  return id;
}

void Audio_Voice_Destroy(Voice voice) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_voices.erase(voice);
}

void Audio_Voice_Start(Voice voice) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_voices.find(voice);
  if (it != g_voices.end()) it->second->playing = true;
}

void Audio_Voice_Stop(Voice voice) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_voices.find(voice);
  if (it != g_voices.end()) it->second->playing = false;
}

void Audio_Voice_Set_Volume(Voice voice, float volume) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_voices.find(voice);
  if (it != g_voices.end()) it->second->volume = volume;
}

void Audio_Voice_Set_Filter(Voice voice, Filter filter) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_voices.find(voice);
  if (it == g_voices.end()) return;
  it->second->filter = filter;
  it->second->coeffs.Set(filter, it->second->desc.rate);
}

void Audio_Voice_Set_Ratio(Voice voice, double ratio) {
  if (!(ratio > 0)) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_voices.find(voice);
  if (it != g_voices.end()) it->second->ratio = ratio;
}

uint64_t Audio_Voice_Played(Voice voice) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_voices.find(voice);
  return it == g_voices.end() ? 0 : it->second->played.load();
}

bool Audio_Voice_Queued(Voice voice) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_voices.find(voice);
  return it != g_voices.end() && !it->second->finished;
}

bool Audio_Voice_Exists(Voice voice) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_voices.count(voice) != 0;
}

namespace detail {

void Mix_Audio(float* out, uint32_t frames, uint32_t rate) {
  std::fill(out, out + static_cast<size_t>(frames) * 2, 0.0f);
  if (rate == 0) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_frames_mixed += frames;
  // Each bus gathers its voices first, then goes through its filter into the output.
  for (auto& [id, b] : g_buses) {
    if (b->coeffs.rate != rate) b->coeffs.Set(b->filter, rate);
    b->mix.assign(static_cast<size_t>(frames) * 2, 0.0f);
  }
  for (auto& [id, vp] : g_voices) {
    Voice_State& v = *vp;
    if (!v.playing || v.finished) continue;
    // A voice's bus always exists: destroying a bus moves its voices to the output.
    float* dst = v.desc.bus ? g_buses.find(v.desc.bus)->second->mix.data() : out;
    const double step = static_cast<double>(v.desc.rate) * v.ratio / rate;
    if (!v.primed) {
      v.primed = true;
      if (!Advance(v)) continue;
      v.prev[0] = v.cur[0];
      v.prev[1] = v.cur[1];
      v.frac = 0;
    }
    switch (v.coeffs.filter.type) {
      case Filter_Type::High_Pass:
        Mix_Voice_Of_Type<Filter_Type::High_Pass>(v, dst, frames, step);
        break;
      case Filter_Type::Low_Pass:
        Mix_Voice_Of_Type<Filter_Type::Low_Pass>(v, dst, frames, step);
        break;
      default:
        Mix_Voice_Of_Type<Filter_Type::None>(v, dst, frames, step);
        break;
    }
  }
  for (auto& [id, bp] : g_buses) {
    Bus_State& b = *bp;
    const float* mix = b.mix.data();
    for (uint32_t i = 0; i < frames; ++i) {
      for (int c = 0; c < 2; ++c) out[2 * i + c] += b.coeffs.Run(b.fs[c], mix[2 * i + c]) * b.volume;
    }
  }
}

void Reset_Audio() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_voices.clear();
  g_buses.clear();
}

}  // namespace detail
}  // namespace host
