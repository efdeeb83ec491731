// Sound output over the core's rings on the headless mixer: where the write cursors go,
// the voice volumes, the rate, every failure's console line, the voices of a running
// program with pause, and a tone played by BASIC measured in the mixed output.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/machine/emu_run.h"
#include "app/sound/sound_out.h"
#include "tests/app/shell_run_fixture.h"
#include "tools/cpc_driver.h"

namespace {

using apptest::App_Test;

// Each PSG ring holds 16384 frames of 4 bytes, and its byte cursor is ((played + 8192) mod 16384)
// × 4, half a ring ahead of the play position: played 1 gives 8193 × 4 = 32772. The tape ring has
// one byte per frame over 4096 frames, so its cursor is (played + 2048) mod 4096: played 4095
// gives 2047.
TEST(ShellSound, CursorsSitHalfARingFromThePlayPosition) {
  struct Case {
    uint64_t played;
    uint32_t cursor;
  };
  const Case psg[] = {{0, 32768}, {8192, 0}, {16384, 32768}, {1, 32772}, {8191, 65532}, {16384 * 1000 + 8192, 0}};
  for (const Case& c : psg) EXPECT_EQ(Audio_PSG_Cursor_For(c.played), c.cursor) << c.played;
  const Case tape[] = {{0, 2048}, {2048, 0}, {4095, 2047}, {4096, 2048}, {2049, 1}};
  for (const Case& c : tape) EXPECT_EQ(Audio_Tape_Cursor_For(c.played), c.cursor) << c.played;
}

// With mix 0, voices 0 and 2 take the full volume v, voice 1 takes v × 0.7071 and voice 3 is
// silent. With mix 1, only voice 3 sounds, at v. A volume of zero silences every voice in both
// cases.
TEST(ShellSound, VolumeTable) {
  struct Case {
    float v;
    uint8_t mix;
    std::array<float, 4> volumes;
  };
  const Case cases[] = {
      {1.0f, 0, {1.0f, 0.7071f, 1.0f, 0.0f}},
      {0.8f, 0, {0.8f, 0.8f * 0.7071f, 0.8f, 0.0f}},
      {0.0f, 0, {0.0f, 0.0f, 0.0f, 0.0f}},
      {0.8f, 1, {0.0f, 0.0f, 0.0f, 0.8f}},
      {0.0f, 1, {0.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    const std::array<float, 4> got = Audio_Voice_Volumes(c.v, c.mix);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], c.volumes[i]) << "v " << c.v << " mix " << int(c.mix) << " voice " << i;
  }
}

// SetUp and TearDown both clear Audio_Fault, so an injector left by one test can never fail the
// next test's initialisation. TearDown also releases the PSG engine before the base fixture tears
// down.
class Sound_Test : public App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    Emu_Initialize_Core();
    Audio_Fault = nullptr;
  }
  void TearDown() override {
    Audio_Fault = nullptr;
    Audio_Release_PSG_Engine();
    App_Test::TearDown();
  }
};

class ShellSoundVoices : public Sound_Test {};

// A sound frequency of 0 is replaced by 62500 and the voices run at twice that, 125,000 Hz.
// Rendering 12500 output frames at that same rate therefore advances each voice by about 12500
// ring frames.
TEST_F(ShellSoundVoices, FrqSoundZeroBecomes62500AndTheVoicesPlayAtTwiceIt) {
  Setting_Frq_Sound = 0;
  ASSERT_EQ(Initialisation_Ressource_Audio(0), 1);
  EXPECT_EQ(Setting_Frq_Sound, 62500u);
  for (host::Voice voice : Audio_PSG_Voices) ASSERT_NE(voice, 0);
  // At the output's own rate of 125,000 Hz one output frame is one ring frame.
  host::headless::Render_Audio(12500, 125000);
  for (host::Voice voice : Audio_PSG_Voices) EXPECT_NEAR(double(host::Audio_Voice_Played(voice)), 12500.0, 2.0);
  // The cursors placed at the start: half a ring ahead of frame 0.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(*Audio_PSG_Cursors[i], 32768u);
  // With about 12500 frames played, the re-placed cursor is ((12500 + 8192) mod 16384) × 4 =
  // 17232.
  Audio_Set_Volume(0.5f);  // re-places them from where the voices are now
  for (int i = 0; i < 4; ++i) EXPECT_EQ(*Audio_PSG_Cursors[i], Audio_PSG_Cursor_For(host::Audio_Voice_Played(Audio_PSG_Voices[i])));
}

// Initialisation_Ressource_Audio is never called here, so no voice exists. Syncing a cursor or
// setting the volume must then leave the hand-set cursor values as they are.
TEST_F(ShellSoundVoices, WithoutVoicesNothingMoves) {
  *Audio_PSG_Cursors[0] = 1234;
  Audio_Sync_PSG_Write_Cursor(0);
  Audio_Set_Volume(1.0f);
  EXPECT_EQ(*Audio_PSG_Cursors[0], 1234u);
  Audio_Tape_Cursor->store(77);
  Audio_Sync_Tape_Write_Cursor();
  EXPECT_EQ(Audio_Tape_Cursor->load(), 77u);
}

TEST_F(ShellSoundVoices, NewTapeVoiceIsSilentStoppedAndQuiet) {
  // The ring is first filled with 3 so that the check below proves the init rewrote every byte
  // with 128.
  std::memset(Audio_Tape_Ring, 3, Audio_Tape_Ring_Size);
  Audio_Init_Tape_Voice();
  ASSERT_NE(Audio_Tape_Voice, 0);
  for (uint32_t i = 0; i < Audio_Tape_Ring_Size; ++i) ASSERT_EQ(Audio_Tape_Ring[i], 128) << i;
  host::headless::Render_Audio(1000, 62500);
  EXPECT_EQ(host::Audio_Voice_Played(Audio_Tape_Voice), 0u);  // stopped until PLAY
  Audio_Start_Tape_Voice();
  host::headless::Render_Audio(2048, 62500);
  // The voice started at frame 0, so its cursor was placed at Audio_Tape_Cursor_For(0) = 2048.
  // Rendering frames afterwards leaves that cursor where it was.
  EXPECT_EQ(Audio_Tape_Cursor->load(), 2048u);  // placed when it started, at frame 0
  EXPECT_NEAR(double(host::Audio_Voice_Played(Audio_Tape_Voice)), 2048.0, 2.0);
  Audio_Stop_Tape_Voice();
  EXPECT_EQ(Audio_Tape_Voice, 0);
}

// Fault_At names the step to fail and the voice to fail it on. A voice of -1 fails the step on
// every voice.
struct Fault_At {
  Audio_Step step;
  int voice;
};
Fault_At g_fault{};
// Inject returns the code the expected messages show when both step and voice match. It returns 0
// otherwise, so every other step succeeds.
int32_t Inject(Audio_Step step, int voice) {
  return step == g_fault.step && (g_fault.voice < 0 || voice == g_fault.voice) ? -2147467259 : 0;
}

TEST_F(ShellSoundVoices, EachFailureReportsItsLineAndItsBox) {
  struct Case {
    Audio_Step step;
    int voice;
    std::string line, box;
  };
  const std::string P = ">> Initialisation_Ressource_Audio >> ";
  const Case cases[] = {
      {Audio_Step::Engine, -1, P + "Erreur creation ressource SDL2 - Code erreur : -2147467259",
       "Erreur création de la ressource audio SDL2 Err."},
      {Audio_Step::Master, -1, P + "Erreur creation MasterVoice - Code erreur : -2147467259",
       "Erreur création MasterVoice SDL2 - Err. -2147467259"},
      {Audio_Step::Submix, -1, P + "Erreur creation SubmixVoice - Code erreur : -2147467259",
       "Erreur création SubmixVoice SDL2"},
      {Audio_Step::Submix_Filter, -1, P + "Erreur config filtre Submix (LPF) - Code erreur : -2147467259",
       "Erreur configuration filtre Submix (LPF)"},
      {Audio_Step::Ring_Alloc, 2, P + " Erreur allocation mémoire MALLOC n°2",
       "Erreur Allocation mémoire Malloc Voice SDL2"},
      {Audio_Step::Source_Voice, 1, P + " Erreur Creation Source Voice Voie n°1 - Code erreur : -2147467259",
       "Erreur création Source Voice SDL2"},
      {Audio_Step::Routing, 3, P + "Erreur SetOutputVoices voie n°3 - Code : -2147467259",
       "Erreur routage Source->Submix"},
      {Audio_Step::Submit, 0, P + "Erreur Soumission Buffer Source voie n°0- Code erreur : -2147467259",
       "Erreur Soumission Buffer Source Voie SDL2"},
      {Audio_Step::Source_Filter, 2, P + "Erreur config filtre Source voie n°2 - Code : -2147467259",
       "Erreur configuration filtre Source Voie SDL2"},
  };
  Audio_Fault = Inject;
  // The box count is re-read after each case, so every failure must add exactly one box.
  size_t boxes = host::headless::Boxes().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Clear_Log();
    g_fault = {c.step, c.voice};
    // Each failed step makes initialisation return 0 and write exactly one console line, ending in
    // "\r\n".
    EXPECT_EQ(Initialisation_Ressource_Audio(0), 0);
    EXPECT_EQ(Log(), c.line + "\r\n");
    const auto all = host::headless::Boxes();
    ASSERT_EQ(all.size(), boxes + 1);
    EXPECT_EQ(all.back().text, c.box);
    EXPECT_EQ(all.back().caption, "Erreur");
    EXPECT_EQ(all.back().icon, host::Box_Icon::Error);
    boxes = all.size();
    // Whatever was built before the failure is gone again.
    for (host::Voice voice : Audio_PSG_Voices) EXPECT_EQ(voice, 0);
    EXPECT_EQ(Audio_PSG_Submix, 0);
  }
  // The rings stay the core's.
  CoreParamOut out{};
  // The core's own parameter block must still list the same four rings after all the failed
  // initialisations.
  Core_Get_Param_OUT(&out);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Audio_PSG_Rings[i], out.Sound_Rings[i]);
  // With the injector removed, initialisation succeeds again, so no failure leaves behind anything
  // that blocks a retry.
  Audio_Fault = nullptr;
  EXPECT_EQ(Initialisation_Ressource_Audio(0), 1);
}

// Only a failed buffer submit keeps the tape voice alive; every earlier failure leaves it at 0.
// Audio_Stop_Tape_Voice resets it between cases either way.
TEST_F(ShellSoundVoices, TapeFailuresOnlyWriteTheirConsoleLine) {
  struct Case {
    Audio_Step step;
    std::string line;
    bool voice_survives;
  };
  const Case cases[] = {
      {Audio_Step::Tape_Engine, "Erreur creation ressource SDL2 Tape - Code erreur : -2147467259\r\n", false},
      {Audio_Step::Tape_Master, "Erreur creation MasterVoice Tape - Code erreur : -2147467259\r\n", false},
      {Audio_Step::Tape_Ring_Alloc, "Erreur allocation mémoire voie Tape\r\n", false},
      {Audio_Step::Tape_Voice, "Erreur creation ressource voie Tape - Code erreur : -2147467259\r\n", false},
      {Audio_Step::Tape_Submit, "Erreur soumission ressource voie Tape - Code erreur : -2147467259\r\n", true},
  };
  Audio_Fault = Inject;
  const size_t boxes = host::headless::Boxes().size();
  for (const Case& c : cases) {
    Clear_Log();
    g_fault = {c.step, -1};
    Audio_Init_Tape_Voice();
    EXPECT_EQ(Log(), c.line);
    EXPECT_EQ(Audio_Tape_Voice != 0, c.voice_survives) << c.line;
    Audio_Stop_Tape_Voice();
  }
  EXPECT_EQ(host::headless::Boxes().size(), boxes);  // the tape's sound is an extra: no box
  // Once the loop ends, memory category 8 must show no allocation left behind by any of the failed
  // tape voices.
  EXPECT_EQ(Mem_Category_Count(8), 0u);
}

// ---- The running program ---------------------------------------------------------------

double Peak(const std::vector<float>& samples) {
  // Peak returns the largest absolute sample, or 0 for an empty vector.
  double peak = 0;
  for (float s : samples) peak = std::max(peak, std::fabs(double(s)));
  return peak;
}

class ShellSoundProgram : public apptest::Program_Test {};

TEST_F(ShellSoundProgram, VoicesAdvanceAndPauseSilencesThem) {
  Write_6128_Config("VOICE_MIX=0;\n");
  ASSERT_TRUE(Start());
  // The test waits for the "Nb Cycles CPU 16 Mhz" log line before it renders anything.
  ASSERT_TRUE(Eventually([&] { return Log().find("Nb Cycles CPU 16 Mhz") != std::string::npos; }));
  // At the voices' 125,000 Hz, 0.1 s of output comes to about 12500 ring frames, with a tolerance
  // of 4.
  host::headless::Render_Audio(4800, 48000);  // 0.1 s
  for (host::Voice voice : Audio_PSG_Voices) {
    ASSERT_NE(voice, 0);
    EXPECT_NEAR(double(host::Audio_Voice_Played(voice)), 12500.0, 4.0);
  }
  Emu_Toggle_Pause(0);
  ASSERT_TRUE(Eventually([] { return Core_Emulation_Paused(); }));
  // A loud square wave in every ring: nothing of it may be heard while paused.
  for (uint8_t* ring : Audio_PSG_Rings) {
    int16_t* frames = reinterpret_cast<int16_t*>(ring);
    // Each ring is treated as interleaved stereo int16 frames. Both channels get a square wave of
    // ±12000 with a period of 120 frames, 60 frames high and 60 frames low.
    for (uint32_t f = 0; f < 16384; ++f) frames[2 * f] = frames[2 * f + 1] = (f / 60) % 2 ? 12000 : -12000;
  }
  // The first 0.05 s rendered after the pause is dropped. Only the 0.05 s after it must stay below
  // 1e-4.
  host::headless::Render_Audio(2400, 48000);
  EXPECT_LT(Peak(host::headless::Render_Audio(2400, 48000)), 1e-4);
  Emu_Toggle_Pause(0);
  // Resumed: the volume is back and the ring's far half, not yet rewritten, is heard.
  EXPECT_GT(Peak(host::headless::Render_Audio(960, 48000)), 0.05);
}

// BASIC's SOUND 1,284,100,15: channel A at 1,000,000 / (16 x 284) = 220.07 Hz for one
// second. The machine runs here on the test's thread, in step with the mixer (20 ms of
// emulation, then 20 ms of output), so the measure does not depend on the host's load.
class ShellSoundTone : public Sound_Test {};

TEST_F(ShellSoundTone, SoundCommandPutsA220HzToneInTheMix) {
  CPC_REQUIRE_TESTDATA(os_path, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic_path, "roms/basic11_en.rom");
  const std::vector<uint8_t> os = testsupport::Read_File(os_path), basic = testsupport::Read_File(basic_path);
  ASSERT_EQ(os.size(), 16384u);
  ASSERT_EQ(basic.size(), 16384u);
  // A CRTC type and active drive are set, and the core is re-initialised before the ROMs are
  // loaded and the machine is reset.
  Setting_Crtc_Type = 1;
  Setting_Active_Drive = 0;
  Emu_Initialize_Core();
  Core_Load_ROM(os.data(), basic.data());
  Core_Hard_Reset();
  ASSERT_EQ(Initialisation_Ressource_Audio(0), 1);

  cpcdriver::Typist typist;
  bool typing = false;
  // run_ms makes ms × 16000 calls to Core_Execute_Emulation, so 20 ms is 320,000 calls. The typist
  // only advances when frame is 1. Typing starts the first time the firmware reads the keyboard.
  auto run_ms = [&](int ms) {
    uint8_t done = 0, frame = 0;
    uint16_t code = 0;
    for (int64_t t = 0; t < int64_t{ms} * 16000; ++t) {
      Core_Execute_Emulation(&done, &frame, &code);
      if (frame != 1) continue;
      if (!typing && Core_Key_Read_Keyboard()) {
        typist.Start("SOUND 1,284,100,15\n");
        typing = true;
      }
      typist.On_Frame();
    }
  };
  // The machine gets at most 400 × 20 ms = 8 s of emulated time to boot and finish typing the
  // command.
  for (int i = 0; i < 400 && !(typing && !typist.Busy()); ++i) run_ms(20);
  ASSERT_TRUE(typing && !typist.Busy()) << "the firmware never read the keyboard";
  run_ms(40);
  // The machine ran without any output being rendered, so the four write cursors are put back half
  // a ring from where the voices now play.
  for (uint16_t i = 0; i < 4; ++i) Audio_Sync_PSG_Write_Cursor(i);
  std::vector<float> out;
  // The test runs 35 blocks of 20 ms of emulation, each followed by 960 frames (20 ms at 48000 Hz)
  // of output. The first 5 blocks are dropped, which keeps 0.6 s, or 28,800 frames.
  for (int block = 0; block < 35; ++block) {
    run_ms(20);
    const std::vector<float> part = host::headless::Render_Audio(960, 48000);
    if (block >= 5) out.insert(out.end(), part.begin(), part.end());
  }
  std::vector<double> mono(out.size() / 2);
  // The rendered output is interleaved left and right, so each mono sample is the sum of one
  // frame's two channels.
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = double(out[2 * i]) + double(out[2 * i + 1]);
  double peak = 0;
  for (double s : mono) peak = std::max(peak, std::fabs(s));
  ASSERT_GT(peak, 0.05) << "no sound in the mix";
  // Rising zero crossings, placed between samples by interpolation.
  std::vector<double> rising;
  for (size_t i = 1; i < mono.size(); ++i) {
    // The crossing is placed at i - 1 + a / (a - b), where a < 0 ≤ b. For example, a = -0.2 and b
    // = 0.6 put it a quarter of the way past sample i - 1.
    if (mono[i - 1] < 0 && mono[i] >= 0) rising.push_back(double(i - 1) + mono[i - 1] / (mono[i - 1] - mono[i]));
  }
  // At 220 Hz, 0.6 s holds about 132 rising crossings.
  ASSERT_GE(rising.size(), 100u);
  // n crossings span n - 1 periods over (last - first) samples at 48000 Hz. The 2.2 Hz tolerance
  // is about 1% of 220.07 Hz.
  const double hz = double(rising.size() - 1) * 48000.0 / (rising.back() - rising.front());
  EXPECT_NEAR(hz, 1000000.0 / (16.0 * 284.0), 2.2) << "measured " << hz << " Hz";
}

}  // namespace
