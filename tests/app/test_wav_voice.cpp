// The WAV voice: headers read by their chunks, playback from a frame, the follower thread
// and the play position (WavVoice); the WAV scope (PsgScopes, with the other scopes).

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/base/graph_panels.h"
#include "app/sound/sound_scopes.h"
#include "app/sound/wav_voice.h"
#include "app/tape_codec/wav_decode.h"
#include "host/headless/headless.h"
#include "tests/app/app_fixture.h"
#include "tests/support/patience.h"

namespace {

using apptest::App_Test;

// Writes v little-endian at f[at] and f[at + 1]; f must already be long enough, since nothing here
// grows it.
void Put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Low byte first: 0x12345678 becomes 78 56 34 12. Needs four bytes already in place from at.
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Writes `length` as given, whatever the body's size, so a case can declare a length the body does
// not match (1,000,000 over 42 bytes). No pad byte is added: an odd chunk must carry its own pad
// in `body`.
void Chunk(std::vector<uint8_t>& f, const char* id, uint32_t length, const std::vector<uint8_t>& body) {
  const size_t at = f.size();
  f.resize(at + 8);
  std::memcpy(&f[at], id, 4);
  Put32(f, at + 4, length);
  f.insert(f.end(), body.begin(), body.end());
}
// The 16-byte fmt body: tag, channels, rate, byte rate (rate x align), block align, bits. Align is
// a parameter and is not derived from channels and bits, so cases can make the two disagree.
std::vector<uint8_t> Fmt(uint16_t format, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits) {
  std::vector<uint8_t> b(16);
  Put16(b, 0, format);
  Put16(b, 2, channels);
  Put32(b, 4, rate);
  Put32(b, 8, rate * align);
  Put16(b, 12, align);
  Put16(b, 14, bits);
  return b;
}
// The 12-byte RIFF/WAVE header, with a size of 0 until Close_Riff fills it in.
std::vector<uint8_t> Riff() {
  std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  return f;
}
// The RIFF size counts everything after its own 8 bytes ("RIFF" and the size field), so it must
// run after the last chunk. Cases that skip it keep a size of 0.
void Close_Riff(std::vector<uint8_t>& f) { Put32(f, 4, static_cast<uint32_t>(f.size() - 8)); }

// An 8-bit mono file of `frames` frames, sample i = i & 0xFF, at 44,100 Hz.
std::vector<uint8_t> Mono8(uint32_t frames) {
  // 12 + (8 + 16) + 8 puts the samples at offset 44, the canonical layout.
  std::vector<uint8_t> f = Riff();
  Chunk(f, "fmt ", 16, Fmt(1, 1, 44100, 1, 8));
  std::vector<uint8_t> data(frames);
  for (uint32_t i = 0; i < frames; ++i) data[i] = static_cast<uint8_t>(i);
  Chunk(f, "data", frames, data);
  Close_Riff(f);
  return f;
}

// Each case gives the expected frame count and data offset. For the LIST case: 36 after fmt, plus
// 8 + 6 for LIST with its pad, gives 50, plus the data chunk's 8 gives 58.
TEST(WavVoice, HeadersAreReadByTheirChunksWithinTheFile) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool ok;
    uint32_t frames;
    size_t offset;
  };
  std::vector<Case> cases;
  cases.push_back({"canonical 44-byte header", Mono8(100), true, 100, 44});
  {
    std::vector<uint8_t> f = Riff();
    Chunk(f, "fmt ", 16, Fmt(1, 1, 44100, 1, 8));
    // The body has six bytes against a declared length of 5; the sixth is the pad.
    Chunk(f, "LIST", 5, {'a', 'b', 'c', 'd', 'e', 0});  // odd length: one pad byte
    Chunk(f, "data", 10, std::vector<uint8_t>(10, 128));
    Close_Riff(f);
    cases.push_back({"a LIST chunk (odd, padded) before the data", f, true, 10, 58});
  }
  {
    std::vector<uint8_t> f = Riff();
    // Stereo 16-bit, 4 bytes a frame: 42 bytes hold 10 whole frames, and the last 2 bytes are
    // dropped. The RIFF size is left at 0.
    Chunk(f, "fmt ", 16, Fmt(1, 2, 22050, 4, 16));
    Chunk(f, "data", 1000000, std::vector<uint8_t>(42, 0));
    // A recording cut short: the whole frames it holds, as the deck takes them.
    cases.push_back({"data longer than the file, two bytes of a last frame", f, true, 10, 44});
  }
  {
    std::vector<uint8_t> f = Riff();
    // Align 2 over 8 bytes gives 4 frames.
    Chunk(f, "fmt ", 16, Fmt(3, 1, 8000, 2, 16));
    Chunk(f, "data", 8, std::vector<uint8_t>(8, 0));
    cases.push_back({"format tag 3 with 16 bits plays as PCM", f, true, 4, 44});
  }
  // Every bad case gets a valid 64-byte data chunk, so the refusal can only come from the fmt
  // fields.
  auto bad = [&](const char* what, uint16_t format, uint16_t channels, uint16_t align, uint16_t bits) {
    std::vector<uint8_t> f = Riff();
    Chunk(f, "fmt ", 16, Fmt(format, channels, 44100, align, bits));
    Chunk(f, "data", 64, std::vector<uint8_t>(64, 0));
    cases.push_back({what, f, false, 0, 0});
  };
  bad("block align 0", 1, 1, 0, 8);
  bad("24 bits", 1, 1, 3, 24);
  bad("32-bit floats", 3, 1, 4, 32);
  // Stereo 16-bit needs 4 bytes a frame; 2 is declared.
  bad("block align not the frame", 1, 2, 2, 16);
  bad("three channels", 1, 3, 3, 8);
  {
    std::vector<uint8_t> f = Riff();
    Chunk(f, "fmt ", 16, Fmt(1, 1, 44100, 1, 8));
    Close_Riff(f);
    cases.push_back({"no data chunk", f, false, 0, 0});
  }
  {
    std::vector<uint8_t> f = Riff();
    // It declares 40 bytes but only 16 follow, and the file ends with no data chunk.
    Chunk(f, "fmt ", 40, Fmt(1, 1, 44100, 1, 8));
    cases.push_back({"fmt chunk past the end of the file", f, false, 0, 0});
  }
  {
    std::vector<uint8_t> f = Mono8(10);
    // Overwrites the 'W' of "WAVE".
    f[8] = 'X';
    cases.push_back({"not WAVE", f, false, 0, 0});
  }
  {
    std::vector<uint8_t> f = Riff();
    Chunk(f, "data", 4, {1, 2, 3, 4});
    Chunk(f, "fmt ", 16, Fmt(1, 1, 44100, 1, 8));
    cases.push_back({"data before fmt", f, false, 0, 0});
  }
  for (const Case& c : cases) {
    Wav_Sound s;
    std::string why;
    EXPECT_EQ(Wav_Parse(c.file.data(), c.file.size(), s, &why), c.ok) << c.what << ": " << why;
    if (!c.ok) {
      // A refusal must always come with a reason.
      EXPECT_FALSE(why.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(s.frames, c.frames) << c.what;
    EXPECT_EQ(s.data_offset, c.offset) << c.what;
    // The data window must lie inside the file, even when the chunk claims more.
    EXPECT_LE(s.data_offset + s.data_bytes, c.file.size()) << c.what;
  }
  // Every shorter copy of a good file is read without going past its end.
  const std::vector<uint8_t> good = Mono8(50);
  // Every prefix, from 0 bytes up to one short of the whole file. A prefix may be refused, but one
  // that is taken must keep its data within its n bytes.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    Wav_Sound s;
    if (Wav_Parse(cut.data(), cut.size(), s, nullptr)) {
      EXPECT_LE(s.data_offset + s.data_bytes, n);
    }
  }
}

class Voice_Test : public App_Test {
 protected:
  // Clears the playing flag, the voice and the report hook, so that no follower or callback
  // outlives this test.
  void TearDown() override {
    WAV_Playing.store(0);
    Audio_Stop_PCM_Voice();
    WAV_Follow_Report = nullptr;
    App_Test::TearDown();
  }
  // The left channel of `frames` rendered frames at the file's rate.
  static std::vector<float> Render(uint32_t frames) {
    // The headless host renders interleaved stereo. Even indices are the left channel, and 44,100
    // Hz matches Mono8, so one output frame stands for one file frame.
    const std::vector<float> out = host::headless::Render_Audio(frames, 44100);
    std::vector<float> left;
    for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
    return left;
  }
};

TEST_F(Voice_Test, WavVoice_PlayingFromPQueuesTheRestAndThePositionGrowsByTheFramesPlayed) {
  const std::vector<uint8_t> file = Mono8(1000);
  WAV_Play_Position.store(300);
  ASSERT_EQ(Audio_Play_WAV_Buffer(file.data(), file.size(), WAV_Play_Position.load()), 1);
  EXPECT_TRUE(Audio_PCM_Voice_Exists());
  // Until Audio_Start_PCM_Voice runs, the prepared voice renders silence.
  EXPECT_EQ(Render(10), std::vector<float>(10, 0.0f)) << "prepared, not started";
  ASSERT_TRUE(Audio_Start_PCM_Voice());
  WAV_Playing.store(1);
  host::Thread follower;
  ASSERT_TRUE(follower.Start("Thread_Lecture_Son_WAV", Thread_Lecture_Son_WAV));
  const std::vector<float> heard = Render(200);
  ASSERT_EQ(heard.size(), 200u);
  // The mixer hands each frame out one output frame late (it interpolates from the last).
  for (uint32_t k = 1; k < 200; ++k) {
    // heard[k] is file frame 300 + k - 1, scaled as (v - 128) / 128. For k = 1: 300 & 0xFF = 44,
    // giving -0.65625.
    EXPECT_NEAR(heard[k], (static_cast<float>((300 + k - 1) & 0xFF) - 128) / 128.0f, 1e-4) << k;
  }
  // The mixer has taken 200 frames, and one more to lead into the next.
  const uint64_t played = Audio_PCM_Voice_Played();
  EXPECT_GE(played, 200u);
  EXPECT_LE(played, 201u);
  WAV_Playing.store(0);
  ASSERT_TRUE(follower.Join(2000 * testsupport::Patience));
  // The follower adds the frames played to the position once it ends; join first so the sum has
  // been written.
  EXPECT_EQ(WAV_Play_Position.load(), 300 + played);
  EXPECT_NE(Log().find("Fin Thread Lecture son WAV \r\n"), std::string::npos);

  // The next play goes on from there to the end of the file, and no further.
  Audio_Stop_PCM_Voice();
  ASSERT_EQ(Audio_Play_WAV_Buffer(file.data(), file.size(), WAV_Play_Position.load()), 1);
  ASSERT_TRUE(Audio_Start_PCM_Voice());
  WAV_Playing.store(1);
  host::Thread again;
  ASSERT_TRUE(again.Start("Thread_Lecture_Son_WAV", Thread_Lecture_Son_WAV));
  const std::vector<float> rest = Render(600);
  // 500 or 501, depending on the extra frame taken above.
  const uint32_t from = WAV_Play_Position.load();
  EXPECT_NEAR(rest[1], (static_cast<float>(from & 0xFF) - 128) / 128.0f, 1e-4);
  // With the one-frame lag, frame 998 sits at index 998 - from + 1, and frame 999, the last, at
  // 1000 - from. The index checked after it is silent.
  EXPECT_NEAR(rest[998 - from + 1], (static_cast<float>(998 & 0xFF) - 128) / 128.0f, 1e-4);
  EXPECT_EQ(rest[1000 - from + 2], 0.0f) << "the file has ended";
  // The voice stops at the end of the file: exactly the frames from `from` to 999.
  EXPECT_EQ(Audio_PCM_Voice_Played(), 1000u - from);
  WAV_Playing.store(0);
  ASSERT_TRUE(again.Join(2000 * testsupport::Patience));
  EXPECT_EQ(WAV_Play_Position.load(), 1000u);
}

// Stopping the voice forgets it and zeroes its count, yet the position must still grow by the 123
// or more frames it played.
TEST_F(Voice_Test, WavVoice_AVoiceStoppedBeforeTheFollowerEndsStillCountsWhatItPlayed) {
  const std::vector<uint8_t> file = Mono8(1000);
  WAV_Play_Position.store(0);
  ASSERT_EQ(Audio_Play_WAV_Buffer(file.data(), file.size(), 0), 1);
  ASSERT_TRUE(Audio_Start_PCM_Voice());
  WAV_Playing.store(1);
  host::Thread follower;
  ASSERT_TRUE(follower.Start("Thread_Lecture_Son_WAV", Thread_Lecture_Son_WAV));
  Render(123);
  const uint64_t played = Audio_PCM_Voice_Played();
  EXPECT_GE(played, 123u);
  Audio_Stop_PCM_Voice();
  EXPECT_EQ(Audio_PCM_Voice_Played(), 0u);
  EXPECT_FALSE(Audio_PCM_Voice_Exists());
  EXPECT_FALSE(Audio_Start_PCM_Voice()) << "forgotten";
  WAV_Playing.store(0);
  ASSERT_TRUE(follower.Join(2000 * testsupport::Patience));
  EXPECT_EQ(WAV_Play_Position.load(), played);
}

TEST_F(Voice_Test, WavVoice_ARefusedFileOrAStartPastTheEndPreparesNothing) {
  std::vector<uint8_t> file = Mono8(100);
  // A start equal to the frame count is past the end: the start must be below 100.
  EXPECT_EQ(Audio_Play_WAV_Buffer(file.data(), file.size(), 100), 0);
  EXPECT_NE(Log().find("Position de lecture au-delà de la fin du fichier WAV\r\n"), std::string::npos);
  // Offset 32 is block align in the 44-byte layout (12 + 8 + 12).
  Put16(file, 32, 0);  // block align 0
  EXPECT_EQ(Audio_Play_WAV_Buffer(file.data(), file.size(), 0), 0);
  EXPECT_NE(Log().find("Fichier WAV refusé : taille de trame nulle\r\n"), std::string::npos) << Log();
  EXPECT_FALSE(Audio_PCM_Voice_Exists());
  // With no audio device, even a good file prepares no voice.
  host::headless::Set_Audio_Device(false);
  const std::vector<uint8_t> good = Mono8(100);
  EXPECT_EQ(Audio_Play_WAV_Buffer(good.data(), good.size(), 0), 0);
  EXPECT_FALSE(Audio_PCM_Voice_Exists());
}

// The report hook is a capture-less lambda, so it can only reach globals. Atomics are used because
// the follower thread writes them while the test reads.
std::atomic<uint32_t> g_reports{0};
std::atomic<uint32_t> g_last_report{0};

// The follower paces itself near the display's rate, and the user interface may stop and
// replace the voice under it at any moment.
TEST_F(Voice_Test, WavVoice_TheFollowerReportsAboutSixtyTimesASecondWhileVoicesComeAndGo) {
  // One second of audio, so the file cannot run out during the test.
  const std::vector<uint8_t> file = Mono8(44100);
  g_reports.store(0);
  WAV_Follow_Report = [](uint32_t position) {
    g_reports.fetch_add(1);
    g_last_report.store(position);
  };
  WAV_Play_Position.store(7);
  ASSERT_EQ(Audio_Play_WAV_Buffer(file.data(), file.size(), 7), 1);
  ASSERT_TRUE(Audio_Start_PCM_Voice());
  WAV_Playing.store(1);
  host::Thread follower;
  ASSERT_TRUE(follower.Start("Thread_Lecture_Son_WAV", Thread_Lecture_Son_WAV));
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // A loaded host may leave the follower waiting for a processor: half a second at least,
  // and until it has reported a few times.
  const auto end = t0 + std::chrono::milliseconds(10000 * testsupport::Patience);
  // Wait until at least 5 reports, or until 10 s scaled by Patience.
  while (g_reports.load() < 5 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const uint32_t reports = g_reports.load();
  // A loaded host may wake this thread well after the half second: the ceiling follows
  // the time that really passed (at most 80 reports a second).
  const auto waited_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(reports, 5u) << "it runs";
  // At 80 reports a second, 500 ms allows at most 40.
  EXPECT_LE(reports, static_cast<uint32_t>(waited_ms * 80 / 1000)) << "no spinning, " << waited_ms << " ms";
  // Nothing renders, so no frame is taken and the position stays at the start of 7.
  EXPECT_EQ(g_last_report.load(), 7u) << "nothing rendered yet";
  // 300 stop/prepare/start cycles while the follower runs, with a pause every 50 to let it run in
  // between. The join afterwards must still succeed.
  for (int i = 0; i < 300; ++i) {
    Audio_Stop_PCM_Voice();
    ASSERT_EQ(Audio_Play_WAV_Buffer(file.data(), file.size(), static_cast<uint32_t>(i)), 1);
    ASSERT_TRUE(Audio_Start_PCM_Voice());
    if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  WAV_Playing.store(0);
  ASSERT_TRUE(follower.Join(2000 * testsupport::Patience));
}

TEST(PsgScopes, WavGraphShowsItsWindowFromTheOffsetInFrames) {
  host::headless::Install();
  // Stereo 16-bit: the left channel ramps, the right one stays at -20000.
  std::vector<uint8_t> f = Riff();
  Chunk(f, "fmt ", 16, Fmt(1, 2, 44100, 4, 16));
  // 10,000 frames of 4 bytes: left ramps with i, right is fixed at -20000.
  std::vector<uint8_t> data(4 * 10000);
  for (size_t i = 0; i < 10000; ++i) {
    const auto l = static_cast<int16_t>(i), r = static_cast<int16_t>(-20000);
    data[4 * i] = static_cast<uint8_t>(l);
    data[4 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(l) >> 8);
    data[4 * i + 2] = static_cast<uint8_t>(r);
    data[4 * i + 3] = static_cast<uint8_t>(static_cast<uint16_t>(r) >> 8);
  }
  Chunk(f, "data", static_cast<uint32_t>(data.size()), data);
  Close_Riff(f);
  Wav_Sound s;
  ASSERT_TRUE(Wav_Parse(f.data(), f.size(), s, nullptr));
  const host::Window w =
      host::Window_Open({"wav", 400, 200, {{1016, host::Kind::Drawing_Panel, "", 0, 0, 882, 100}}}, [](const host::Event&) {});
  ASSERT_EQ(Init_ressource_graphique_WAV(w, 1016), 1);
  struct Case {
    uint32_t offset;
    uint16_t window;
    const char* caption;
    float last_x;  // where the curve ends
  };
  // 0x2580 is 9,600, which leaves 400 frames, so the curve ends at x = 399.
  const Case cases[] = {
      {0x2580, 20, "Période 20 ms Fréquence 50 Hz   Offset   #2580", 399},  // 400 frames left: stops at frame 9999
      {0, 20, "Période 20 ms Fréquence 50 Hz   Offset   #0", 882},                           // 882 frames, 883 points
      {0, 0, "Période 1 ms Fréquence 1 000 Hz   Offset   #0", 882},                          // a window of 0 taken as 1
  };
  for (const Case& c : cases) {
    Video_Draw_WAV_Graph(f.data(), s, c.offset, c.window);
    const auto list = host::Panel_Content(w, 1016);
    std::string caption;
    float last_x = -1, highest = -1;
    for (const auto& op : list.ops) {
      if (op.type == host::Draw_Op::Type::Text) caption = op.text;
      // Keeps the solid lines, minus the axis: the line from x = 0 at y = 50, half the panel's 100
      // height.
      if (op.type == host::Draw_Op::Type::Line && !op.dashed && !(op.x0 == 0 && op.y0 == 50 && op.y1 == 50)) {
        last_x = std::max(last_x, op.x1);
        highest = std::max(highest, std::max(op.y0, op.y1));
      }
    }
    EXPECT_EQ(caption, c.caption);
    EXPECT_FLOAT_EQ(last_x, c.last_x) << c.caption;
    // y grows downward. The left ramp is never negative, so it stays at or above the axis; the
    // right channel's -20000 would draw below it.
    EXPECT_LE(highest, 50) << "only the left channel (never below the axis), not the right's -20000";
  }
  Video_Release_WAV_Resources();
  host::Window_Close(w);
}

}  // namespace
