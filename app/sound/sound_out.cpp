/*
 * Builds and drives the host mixer voices that play the core's sound rings in place: four looping
 * stereo voices for the generator's rings, routed through one low-pass bus, and one mono 8-bit
 * voice for the tape ring. Each setup step first consults a fault hook that tests use to fail it,
 * and any PSG failure releases what was built and reports it. After setup, only the core's write
 * cursors are moved. They are placed half a ring ahead of the play position, handed to the
 * emulation thread while deferral is on, and kept there by steering each voice's resampling ratio
 * through its Ring_Drift loop.
 */
#include "app/sound/sound_out.h"

#include <cstring>
#include <string>

#include "app/base/alloc.h"
#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/settings.h"
#include "app/sound/sound_drift.h"
#include "core/Core.h"

uint8_t* Audio_PSG_Rings[4] = {};
uint32_t Audio_PSG_Ring_Size = 0;
uint8_t* Audio_Tape_Ring = nullptr;
uint32_t Audio_Tape_Ring_Size = 0;
uint32_t* Audio_PSG_Cursors[4] = {};
std::atomic<uint32_t>* Audio_Tape_Cursor = nullptr;

host::Voice Audio_PSG_Voices[4] = {};
host::Audio_Bus Audio_PSG_Submix = 0;
host::Voice Audio_Tape_Voice = 0;

Audio_Fault_Hook Audio_Fault = nullptr;
std::atomic<uint32_t> Audio_Cursor_Requests{0};
std::atomic<bool> Audio_Cursors_Deferred{false};
std::atomic<uint32_t> Audio_Drift_Replacements{0};

namespace {

// Frames per PSG ring: 16,384 stereo 16-bit frames at 4 bytes each fill the 65,536-byte default
// ring.
constexpr uint32_t PSG_Ring_Frames = 16384;
// The codes reported when the host refuses: no output device, and a voice it cannot make.
constexpr int32_t Code_No_Device = static_cast<int32_t>(0x88960004u);
constexpr int32_t Code_Bad_Voice = static_cast<int32_t>(0x80070057u);

// True from a successful engine open until release. It makes a second build tear down the first,
// and it makes volume changes do nothing while no engine exists.
bool g_engine = false;
// Rings this side had to take because the core gave none (then freed at release).
bool g_owned_ring[4] = {};
bool g_owned_tape_ring = false;
// Set on a thread the first time it serves deferred requests and never cleared; on that thread,
// placements go straight through even while deferral is on.
thread_local bool t_places_cursors = false;
// One steering loop per voice; their rings are 16,384 stereo frames.
Ring_Drift g_drift[4] = {{PSG_Ring_Frames, 125000}, {PSG_Ring_Frames, 125000}, {PSG_Ring_Frames, 125000},
                         {PSG_Ring_Frames, 125000}};

// Without a hook every step runs (code 0).
int32_t Fault(Audio_Step step, int voice) { return Audio_Fault != nullptr ? Audio_Fault(step, voice) : 0; }

const std::string Prefix = ">> Initialisation_Ressource_Audio >> ";

// Logs the line, tears down the voices and bus built so far, then shows the box either through the
// application's error helper or as a plain host box. Always returns 0 so that callers can return
// it as their failure result.
int32_t Fail(host::Window owner, const std::string& line, const std::string& box, bool through_helper = false) {
  Console_Print(line + "\r\n", true, true);
  Audio_Release_PSG_Engine();
  if (through_helper) {
    App_Show_Error_Box(owner, box);
  } else {
    host::Message_Box(owner, box, "Erreur", host::Box_Icon::Error);
  }
  return 0;
}

// Writes straight into the core's cursor variable, computed from the voice's played-frame count,
// and restarts that voice's drift averaging. Voices lacking a handle or a cursor pointer are
// ignored.
void Place_PSG_Cursor(uint16_t voice) {
  if (voice > 3 || Audio_PSG_Voices[voice] == 0 || Audio_PSG_Cursors[voice] == nullptr) return;
  *Audio_PSG_Cursors[voice] = Audio_PSG_Cursor_For(host::Audio_Voice_Played(Audio_PSG_Voices[voice]));
  g_drift[voice].Placed();
}

}  // namespace

uint32_t Audio_PSG_Cursor_For(uint64_t played) {
  const uint64_t frame = played % PSG_Ring_Frames;
  // Frame 100 gives (400 + 32,768) % 65,536 = 33,168 bytes. Frame 10,000 gives (40,000 + 32,768) %
  // 65,536 = 7,232.
  return static_cast<uint32_t>((4 * frame + 65536 - 32768) % 65536);
}

uint32_t Audio_Tape_Cursor_For(uint64_t played) {
  // One byte per mono 8-bit frame, so frames and bytes coincide. Played 1,000 gives (1,000 +
  // 2,048) % 4,096 = 3,048; played 3,000 gives 952.
  return static_cast<uint32_t>((played % 4096 + 4096 - 2048) % 4096);
}

std::array<float, 4> Audio_Voice_Volumes(float v, uint8_t voice_mix) {
  // Mix mode mutes the three separate voices. Otherwise B is scaled by about 1/√2 (0.7071) and the
  // mix voice is silent.
  if (voice_mix == 1) return {0.0f, 0.0f, 0.0f, v};
  return {v, v * 0.7071f, v, 0.0f};
}

int32_t Initialisation_Ressource_Audio(host::Window owner) {
  const uint32_t ring_size = Audio_PSG_Ring_Size != 0 ? Audio_PSG_Ring_Size : Audio_PSG_Default_Ring_Size;
  // A zero frequency setting falls back to 62,500 and is written back to the setting.
  if (Setting_Frq_Sound == 0) Setting_Frq_Sound = 62500;
  if (g_engine) Audio_Release_PSG_Engine();

  int32_t code = Fault(Audio_Step::Engine, -1);
  // The device is opened only when it is not already open; a failed open is reported with the
  // no-device code.
  if (code == 0 && !host::Audio_Is_Open() && !host::Audio_Open()) code = Code_No_Device;
  if (code != 0) {
    return Fail(owner, Prefix + "Erreur creation ressource SDL2 - Code erreur : " + std::to_string(code),
                "Erreur création de la ressource audio SDL2 Err.");
  }
  g_engine = true;
  if ((code = Fault(Audio_Step::Master, -1)) != 0) {
    return Fail(owner, Prefix + "Erreur creation MasterVoice - Code erreur : " + std::to_string(code),
                "Erreur création MasterVoice SDL2 - Err. " + std::to_string(code));
  }
  // Voices play at twice the setting. With 62,500, each runs at 125,000 frames a second, the rate
  // the drift loops were first built with.
  const uint32_t rate = 2 * Setting_Frq_Sound;
  // Each drift loop is rebuilt for the new rate, so integrals learnt on previous voices are
  // forgotten.
  for (Ring_Drift& drift : g_drift) drift = Ring_Drift(PSG_Ring_Frames, rate);
  Audio_Drift_Replacements.store(0);
  if ((code = Fault(Audio_Step::Submix, -1)) == 0) {
    // This unfiltered bus only shows that a bus can be made before the filter step. It is then
    // destroyed and recreated with the low-pass filter.
    Audio_PSG_Submix = host::Audio_Bus_Create(host::Filter{});
    if (Audio_PSG_Submix == 0) code = Code_Bad_Voice;
  }
  if (code != 0) {
    return Fail(owner, Prefix + "Erreur creation SubmixVoice - Code erreur : " + std::to_string(code),
                "Erreur création SubmixVoice SDL2");
  }
  if ((code = Fault(Audio_Step::Submix_Filter, -1)) != 0) {
    return Fail(owner, Prefix + "Erreur config filtre Submix (LPF) - Code erreur : " + std::to_string(code),
                "Erreur configuration filtre Submix (LPF)");
  }
  // The bus smooths the generator's square edges above the audible band.
  host::Audio_Bus_Destroy(Audio_PSG_Submix);
  Audio_PSG_Submix = host::Audio_Bus_Create(host::Filter{host::Filter_Type::Low_Pass, 9000.0f, 1.0f});

  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    // A ring is allocated here only when the core gave none or a test forces this step. The hook
    // is asked again so that a forced failure yields a null ring.
    if (Audio_PSG_Rings[i] == nullptr || Fault(Audio_Step::Ring_Alloc, i) != 0) {
      void* ring = Fault(Audio_Step::Ring_Alloc, i) != 0 ? nullptr : Mem_Alloc(ring_size, 8);
      if (ring == nullptr) {
        return Fail(owner, Prefix + " Erreur allocation mémoire MALLOC n°" + n,
                    "Erreur Allocation mémoire Malloc Voice SDL2", true);
      }
      Audio_PSG_Rings[i] = static_cast<uint8_t*>(ring);
      // Marks the ring as this side's, so that Audio_Free_Owned_Rings frees it but never one the
      // core owns.
      g_owned_ring[i] = true;
    }
    // Zeroed so that the voice starts on silence.
    std::memset(Audio_PSG_Rings[i], 0, ring_size);
    if ((code = Fault(Audio_Step::Source_Voice, i)) == 0) {
      host::Voice_Desc desc;
      desc.data = Audio_PSG_Rings[i];
      desc.bytes = ring_size;
      desc.rate = rate;
      desc.channels = 2;
      desc.bits = 16;
      desc.loop = true;
      desc.bus = Audio_PSG_Submix;
      Audio_PSG_Voices[i] = host::Audio_Voice_Create(desc);
      if (Audio_PSG_Voices[i] == 0) code = Code_Bad_Voice;
    }
    if (code != 0) {
      return Fail(owner, Prefix + " Erreur Creation Source Voice Voie n°" + n + " - Code erreur : " + std::to_string(code),
                  "Erreur création Source Voice SDL2");
    }
    // Routing, submission and the source filter have no host call of their own here, because the
    // bus and the looping buffer were given in the voice's description. Only a test's fault can
    // stop these steps.
    if ((code = Fault(Audio_Step::Routing, i)) != 0) {
      return Fail(owner, Prefix + "Erreur SetOutputVoices voie n°" + n + " - Code : " + std::to_string(code),
                  "Erreur routage Source->Submix");
    }
    if ((code = Fault(Audio_Step::Submit, i)) != 0) {
      return Fail(owner, Prefix + "Erreur Soumission Buffer Source voie n°" + n + "- Code erreur : " + std::to_string(code),
                  "Erreur Soumission Buffer Source Voie SDL2");
    }
    if ((code = Fault(Audio_Step::Source_Filter, i)) != 0) {
      return Fail(owner, Prefix + "Erreur config filtre Source voie n°" + n + " - Code : " + std::to_string(code),
                  "Erreur configuration filtre Source Voie SDL2");
    }
    // The generator's output sits off zero; the high-pass takes the offset out.
    host::Audio_Voice_Set_Filter(Audio_PSG_Voices[i], host::Filter{host::Filter_Type::High_Pass, 100.0f, 1.0f});
  }
  // Cursors are placed last, from each started voice's played count; while deferral is on they are
  // queued for the emulation thread instead.
  for (host::Voice voice : Audio_PSG_Voices) host::Audio_Voice_Start(voice);
  const std::array<float, 4> volumes = Audio_Voice_Volumes(1.0f, Setting_Voice_Mix);
  for (int i = 0; i < 4; ++i) host::Audio_Voice_Set_Volume(Audio_PSG_Voices[i], volumes[i]);
  for (uint16_t i = 0; i < 4; ++i) Audio_Sync_PSG_Write_Cursor(i);
  return 1;
}

void Audio_Release_PSG_Engine() {
  // The tape voice goes first. Rings stay allocated because they may be the core's, and
  // Audio_Free_Owned_Rings frees only those taken here.
  Audio_Stop_Tape_Voice();
  for (host::Voice& voice : Audio_PSG_Voices) {
    if (voice != 0) {
      host::Audio_Voice_Stop(voice);
      host::Audio_Voice_Destroy(voice);
    }
    voice = 0;
  }
  if (Audio_PSG_Submix != 0) host::Audio_Bus_Destroy(Audio_PSG_Submix);
  Audio_PSG_Submix = 0;
  // Cleared so that volume changes are ignored until the next successful build.
  g_engine = false;
}

void Audio_Set_Volume(float v) {
  if (!g_engine) return;
  const std::array<float, 4> volumes = Audio_Voice_Volumes(v, Setting_Voice_Mix);
  for (int i = 0; i < 4; ++i) {
    if (Audio_PSG_Voices[i] != 0) host::Audio_Voice_Set_Volume(Audio_PSG_Voices[i], volumes[i]);
  }
  for (uint16_t i = 0; i < 4; ++i) Audio_Sync_PSG_Write_Cursor(i);
}

void Audio_Sync_PSG_Write_Cursor(uint16_t voice) {
  if (voice > 3 || Audio_PSG_Voices[voice] == 0) return;
  // While deferred, any thread other than the serving one only sets the voice's bit (0..3) in the
  // request mask, which keeps a single writer on the core's cursor.
  if (Audio_Cursors_Deferred.load() && !t_places_cursors) {
    Audio_Cursor_Requests.fetch_or(1u << voice);
    return;
  }
  Place_PSG_Cursor(voice);
}

void Audio_Serve_Cursor_Requests() {
  t_places_cursors = true;
  // The mask is taken and cleared in one exchange, so a request set during serving waits for the
  // next slice rather than being lost. Bits 0..3 are the PSG voices and bit 4 (0x10) is the tape.
  const uint32_t requests = Audio_Cursor_Requests.exchange(0);
  for (uint16_t i = 0; i < 4; ++i) {
    if ((requests & (1u << i)) != 0) Place_PSG_Cursor(i);
  }
  if ((requests & 0x10u) != 0 && Audio_Tape_Voice != 0 && Audio_Tape_Cursor != nullptr) {
    Audio_Tape_Cursor->store(Audio_Tape_Cursor_For(host::Audio_Voice_Played(Audio_Tape_Voice)));
  }
}

void Audio_Steer_PSG_Rings(double seconds) {
  for (uint16_t i = 0; i < 4; ++i) {
    if (Audio_PSG_Voices[i] == 0 || Audio_PSG_Cursors[i] == nullptr) continue;
    const double before = g_drift[i].Ratio();
    // The cursor is a byte offset; dividing by 4 bytes per stereo 16-bit frame gives the frame
    // that Ring_Drift measures.
    const Drift_Step step =
        g_drift[i].Measure(*Audio_PSG_Cursors[i] / 4, host::Audio_Voice_Played(Audio_PSG_Voices[i]), seconds);
    if (step.replace) {
      // Placed at once without going through deferral, since the steering already runs on the
      // emulation thread.
      Place_PSG_Cursor(i);
      Audio_Drift_Replacements.fetch_add(1, std::memory_order_relaxed);
    }
    // The host ratio is set only when the loop changed it, so settling passes make no host call.
    if (step.ratio != before) host::Audio_Voice_Set_Ratio(Audio_PSG_Voices[i], step.ratio);
  }
}

// Out-of-range voices read as the neutral ratio 1.0.
double Audio_PSG_Ratio(uint16_t voice) { return voice < 4 ? g_drift[voice].Ratio() : 1.0; }

void Audio_Init_Tape_Voice() {
  const uint32_t size = Audio_Tape_Ring_Size != 0 ? Audio_Tape_Ring_Size : Audio_Tape_Default_Ring_Size;
  int32_t code = Fault(Audio_Step::Tape_Engine, -1);
  if (code == 0 && !host::Audio_Is_Open() && !host::Audio_Open()) code = Code_No_Device;
  // Tape failures only print a console line and return, with no box and no effect on the PSG
  // voices.
  if (code != 0) {
    Console_Print("Erreur creation ressource SDL2 Tape - Code erreur : " + std::to_string(code) + "\r\n");
    return;
  }
  if ((code = Fault(Audio_Step::Tape_Master, -1)) != 0) {
    Console_Print("Erreur creation MasterVoice Tape - Code erreur : " + std::to_string(code) + "\r\n");
    return;
  }
  if (Audio_Tape_Ring == nullptr || Fault(Audio_Step::Tape_Ring_Alloc, -1) != 0) {
    void* ring = Fault(Audio_Step::Tape_Ring_Alloc, -1) != 0 ? nullptr : Mem_Alloc(size, 8);
    if (ring == nullptr) {
      Console_Print("Erreur allocation mémoire voie Tape\r\n");
      return;
    }
    Audio_Tape_Ring = static_cast<uint8_t*>(ring);
    g_owned_tape_ring = true;
  }
  host::Voice_Desc desc;
  desc.data = Audio_Tape_Ring;
  desc.bytes = size;
  desc.rate = Audio_Tape_Rate;
  desc.channels = 1;
  // Mono 8-bit at 62,500 frames a second means one byte per frame, matching the 4,096-frame
  // arithmetic of Audio_Tape_Cursor_For.
  desc.bits = 8;
  desc.loop = true;
  if ((code = Fault(Audio_Step::Tape_Voice, -1)) == 0) {
    Audio_Tape_Voice = host::Audio_Voice_Create(desc);
    if (Audio_Tape_Voice == 0) code = Code_Bad_Voice;
  }
  if (code != 0) {
    Console_Print("Erreur creation ressource voie Tape - Code erreur : " + std::to_string(code) + "\r\n");
    return;
  }
  // 128 is the midpoint of unsigned 8-bit samples, so the ring starts on silence.
  std::memset(Audio_Tape_Ring, 128, size);
  if ((code = Fault(Audio_Step::Tape_Submit, -1)) != 0) {
    Console_Print("Erreur soumission ressource voie Tape - Code erreur : " + std::to_string(code) + "\r\n");
    return;
  }
  // The voice is left stopped; Audio_Start_Tape_Voice starts it and places its cursor.
  host::Audio_Voice_Set_Volume(Audio_Tape_Voice, Audio_Tape_Voice_Volume);
}

void Audio_Stop_Tape_Voice() {
  if (Audio_Tape_Voice != 0) {
    host::Audio_Voice_Stop(Audio_Tape_Voice);
    host::Audio_Voice_Destroy(Audio_Tape_Voice);
  }
  Audio_Tape_Voice = 0;
}

void Audio_Sync_Tape_Write_Cursor() {
  if (Audio_Tape_Voice == 0 || Audio_Tape_Cursor == nullptr) return;
  if (Audio_Cursors_Deferred.load() && !t_places_cursors) {
    // Bit 4 of the request mask stands for the tape cursor.
    Audio_Cursor_Requests.fetch_or(0x10u);
    return;
  }
  Audio_Tape_Cursor->store(Audio_Tape_Cursor_For(host::Audio_Voice_Played(Audio_Tape_Voice)));
}

void Audio_Set_Tape_Volume(float volume) {
  if (Audio_Tape_Voice != 0) host::Audio_Voice_Set_Volume(Audio_Tape_Voice, volume);
}

void Audio_Start_Tape_Voice() {
  if (Audio_Tape_Voice == 0) return;
  host::Audio_Voice_Start(Audio_Tape_Voice);
  Audio_Sync_Tape_Write_Cursor();
}

void Audio_Free_Owned_Rings() {
  for (int i = 0; i < 4; ++i) {
    // Only rings flagged as taken here are freed, with the same alignment of 8 used to allocate
    // them.
    if (!g_owned_ring[i]) continue;
    Mem_Free(Audio_PSG_Rings[i], 8);
    g_owned_ring[i] = false;
  }
  if (g_owned_tape_ring) {
    Mem_Free(Audio_Tape_Ring, 8);
    g_owned_tape_ring = false;
  }
}

void Audio_Set_Stereo_Routing() {
  CoreInitParams params{};
  // The core's current parameters are read first, so that writing them back changes only the two
  // fields set here.
  Core_Read_General_Data(&params);
  params.ID_Emulator = Setting_Id_Emulator != 0 ? 1 : 0;  // the one value the core does not give back
  params.Sound_Output = Setting_Sound_Output;
  Core_Initialize_General_Data(&params);
}
