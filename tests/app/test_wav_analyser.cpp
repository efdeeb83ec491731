// The WAV analyser on the headless host: loading (and what it refuses), the dump and the
// waveform kept at one place, the offset field, the period, rewind and forward, playback
// that resumes where it stopped, the whole-file decoding of a rendered tape (compared with
// the CDT it came from), a decoding stopped by a new one, the rendered image's saving, and
// closing with workers still running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/base/alloc.h"
#include "app/base/format.h"
#include "app/media/tape_writers.h"
#include "app/tape_codec/cdt_parse.h"
#include "app/tape_codec/wav_decode.h"
#include "app/tools/wav_analyser.h"
#include "app/ui/commands.h"
#include "app/ui/menu_ticks.h"
#include "tests/app/app_fixture.h"
#include "tests/support/testdata.h"
#include "tests/support/patience.h"

namespace {

namespace hh = host::headless;

// Writes v little-endian, low byte first: 0x1234 puts 0x34 at f[at] and 0x12 at f[at + 1]. There
// is no bounds check, so the caller keeps at + 1 inside the vector.
void Put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Little-endian as well: byte i takes bits 8i to 8i + 7 of v, so 0x11223344 lands as 44 33 22 11.
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A plain 44-byte header over the samples; `data_length` as the header says it.
std::vector<uint8_t> Wav(const std::vector<uint8_t>& samples, uint16_t channels = 1, uint16_t bits = 8,
                         uint32_t rate = 44100, int64_t data_length = -1) {
  // The vector starts zeroed and 44 bytes longer than the samples. The samples go in at offset 44,
  // then the header fields below fill bytes 0 to 43 one by one.
  std::vector<uint8_t> f(44 + samples.size());
  std::copy(samples.begin(), samples.end(), f.begin() + 44);
  std::memcpy(&f[0], "RIFF", 4);
  std::memcpy(&f[8], "WAVEfmt ", 8);
  // The fmt chunk's size is 16, followed by format tag 1, the PCM tag of the WAV standard.
  Put32(f, 16, 16);
  Put16(f, 20, 1);
  Put16(f, 22, channels);
  Put32(f, 24, rate);
  // Block align is channels × bits / 8, and the byte rate is rate × align. For example, 2 channels
  // of 16 bits give 4 bytes a frame, and at 22 050 Hz that is 88 200 bytes a second, as the stereo
  // load below expects to read.
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  Put32(f, 28, rate * align);
  Put16(f, 32, align);
  Put16(f, 34, bits);
  std::memcpy(&f[36], "data", 4);
  // A negative data_length writes the true sample count. Any other value is written as given, so a
  // header can claim a length other than the bytes that follow it.
  Put32(f, 40, data_length < 0 ? static_cast<uint32_t>(samples.size()) : static_cast<uint32_t>(data_length));
  // The RIFF size counts everything after the "RIFF" tag and the size field itself. It is written
  // last, once f.size() is final: 1000 samples give 1044 − 8 = 1036.
  Put32(f, 4, static_cast<uint32_t>(f.size() - 8));
  return f;
}

// Sample i = i & 0xFF.
std::vector<uint8_t> Ramp(uint32_t count) {
  // Each byte equals its offset modulo 256 (offset 300 holds 44). This lets a dump line or a
  // played level be checked against the position it came from.
  std::vector<uint8_t> s(count);
  for (uint32_t i = 0; i < count; ++i) s[i] = static_cast<uint8_t>(i);
  return s;
}

// Splits on CRLF and keeps a last piece that has no terminator. A trailing CRLF adds no empty
// line, because the loop ends once at reaches the end. So "a\r\nb" gives {"a", "b"}, "a\r\n" gives
// {"a"}, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return lines;
}

// Takes the first Text draw op of the waveform panel as its caption, or an empty string when the
// panel draws no text.
std::string Panel_Caption(host::Window d) {
  for (const auto& op : host::Panel_Content(d, WAV_Analyser_Wave).ops) {
    if (op.type == host::Draw_Op::Type::Text) return op.text;
  }
  return {};
}

// Pumps the UI thread's posted tasks until the condition holds (or 10 s pass).
bool Pump_Until(const std::function<bool()>& done) {
  // The deadline grows with testsupport::Patience, so slow machines get proportionally more time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10 * testsupport::Patience);
  // The condition is checked before each pump. The 1 ms sleep keeps the loop from spinning while a
  // worker thread makes progress.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    host::Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One more pump once the condition holds, so that UI tasks posted together with the awaited
  // change are handled before the caller checks controls.
  host::Pump();
  return true;
}

// A status report that holds the decoding which makes it until something asks that
// decoding to stop, while armed.
std::atomic<bool> g_hold_armed{false};
// The number of times the hold has engaged. Tests wait for it to reach 1, 2 or 3 to know that a
// decoding thread is parked inside Holding_Status.
std::atomic<int> g_held{0};
void Holding_Status(const std::string&) {
  // exchange(false) disarms the hook, so only the first status report after arming holds. Later
  // reports, including those of a second decoding, pass straight through.
  if (!g_hold_armed.exchange(false)) return;
  g_held.fetch_add(1);
  // The thread waits until WAV_Analysis_Abort becomes non-zero, or until 5 s × Patience pass, so a
  // test that never asks for a stop still ends.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5 * testsupport::Patience);
  while (WAV_Analysis_Abort.load() == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The fixture for every analyser test: SetUp clears the hold state, and TearDown checks that
// closing the dialog released everything it owned.
class WavAnalyser : public apptest::App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    // These globals outlive a single test, so a hold armed but never used in one test would
    // otherwise catch the next test's decoding.
    g_hold_armed.store(false);
    g_held.store(0);
  }
  void TearDown() override {
    // Once the dialog is closed, nothing of it may remain: no window, no sample buffer, no memory
    // in its category, no segment table, no status hook, no follow report and no PCM voice.
    EXPECT_EQ(Tools_WAV_Dialog, 0);
    EXPECT_EQ(Tools_WAV_Buffer, nullptr);
    EXPECT_EQ(Mem_Category_Count(Tools_WAV_Category), 0) << "the recording does not outlive the dialog";
    EXPECT_EQ(TapeSegmentTable.Count(), 0u);
    EXPECT_EQ(Tools_Tape_WAV_Report.Status, nullptr);
    EXPECT_EQ(WAV_Follow_Report, nullptr);
    EXPECT_FALSE(Audio_PCM_Voice_Exists());
    App_Test::TearDown();
  }

  // Places the file under the fixture's root_ folder and returns its path, so tests can hand it to
  // the file dialog.
  std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path p = root_ / name;
    apptest::Write_Bytes(p, bytes);
    return p;
  }

  // Runs the analyser (from the given image, or empty) with the script, then closes it.
  void Run(const std::function<void(host::Window)>& script, const uint8_t* image = nullptr, uint32_t size = 0) {
    // Script_Dialog must be registered before the dialog call, which runs the script while the
    // dialog is open. ran proves the script actually ran, and the script always ends by closing
    // the dialog so that the call returns.
    bool ran = false;
    hh::Script_Dialog([&](host::Window d) {
      ran = true;
      script(d);
      hh::Close(d);
    });
    // A null image with size 0 opens the analyser empty. Otherwise the image is what it shows at
    // first.
    EXPECT_EQ(Tools_WAV_Analyser_Dialog(0, image, size), 2);
    EXPECT_TRUE(ran);
  }

  // The queued path answers the next file dialog, which the Load button opens. A failed ASSERT
  // here returns only from Load, not from the calling test.
  static void Load(host::Window d, const std::filesystem::path& path) {
    hh::Answer_File_Dialogs({path});
    ASSERT_TRUE(hh::Click(d, WAV_Analyser_Load));
  }

  // kfguns.cdt rendered to a WAV image (category 0, released by the caller).
  static std::vector<uint8_t> Rendered_Kfguns(const std::filesystem::path& cdt) {
    // The CDT is rendered by the program's own converter in category 0. The image is copied into a
    // vector and freed with the same category. An empty result means the conversion failed, which
    // callers assert against.
    const std::vector<uint8_t> bytes = testsupport::Read_File(cdt);
    uint32_t size = 0;
    uint8_t* image = File_Convert_CDT_To_WAV(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, &size);
    if (image == nullptr) return {};
    std::vector<uint8_t> wav(image, image + size);
    Mem_Free(image, 0);
    return wav;
  }
};

// The analyser starts with its scroll, offset, analyse, edit and save controls disabled. After
// loading a 16-bit stereo file and then an 8-bit mono one, later loads of refused files are
// checked to log their reason and change nothing.
TEST_F(WavAnalyser, ALoadShowsTheCharacteristicsAndARefusedFileLeavesEverythingAsItWas) {
  const auto good = Write("good.wav", Wav(Ramp(1000)));
  const auto stereo = Write("stereo.wav", Wav(Ramp(4000), 2, 16, 22050));
  struct Bad {
    const char* what;
    std::filesystem::path path;
    std::string line;
  };
  // Block align at offset 32 is set to 0, which contradicts channels × bytes per sample.
  std::vector<uint8_t> zero_align = Wav(Ramp(100));
  Put16(zero_align, 32, 0);
  std::vector<uint8_t> not_riff = Wav(Ramp(100));
  // The first byte no longer reads "RIFF".
  not_riff[0] = 'X';
  // The third case gives the dialog the test folder itself rather than a file.
  const std::vector<Bad> bad = {
      {"block align 0", Write("zero.wav", zero_align), "Fichier WAV refusé : taille des blocs différente de canaux x octets par échantillon\r\n"},
      {"not RIFF", Write("notriff.wav", not_riff), "Fichier WAV refusé : signature \"RIFF\" absente\r\n"},
      {"a folder", root_, ">> Fichier refusé : " + root_.string() + " n'est pas un fichier ordinaire"},
  };
  Run([&](host::Window d) {
    // No message box has been shown before anything is loaded.
    EXPECT_EQ(hh::Boxes().size(), 0u);
    for (int id : {WAV_Analyser_Wave_Scroll, WAV_Analyser_Hex_Scroll, WAV_Analyser_Offset, WAV_Analyser_Analyse,
                   WAV_Analyser_Edit, WAV_Analyser_Save}) {
      EXPECT_FALSE(host::Control_Enabled(d, id)) << id << " before a load";
    }
    // Nothing loaded: the controls reach nothing.
    EXPECT_TRUE(hh::Click(d, WAV_Analyser_Period_Down));
    EXPECT_TRUE(hh::Click(d, WAV_Analyser_Play));
    EXPECT_TRUE(hh::Click(d, WAV_Analyser_Forward));
    EXPECT_EQ(WAV_Playing.load(), 0u);

    // The 4000 bytes of 16-bit stereo form frames of 4 bytes, so the waveform bar runs 0 to 1000
    // (one frame a step) and the dump bar 0 to 250 (4000 / 16). The file size is 44 + 4000 = 4044.
    Load(d, stereo);
    EXPECT_EQ(host::Control_Text(d, WAV_Analyser_Info),
              "Format du fichier   : WAV              Taille du fichier    : 4 044 octets"
              "          Taille du données  : 4 000 octets\r\n"
              "Format Audio        : PCM              Nombre de canaux     : 2\r\n"
              "Frq échantillonnage : 22 050 Hz        Byte Rate            : 88 200 octets / sec. \r\n"
              "Alignement          : 4 octets / éch.  Bits par échantillon : 16");
    EXPECT_EQ(host::Control_Range(d, WAV_Analyser_Wave_Scroll), std::make_pair(0, 1000)) << "one step a frame";
    EXPECT_EQ(host::Control_Range(d, WAV_Analyser_Hex_Scroll), std::make_pair(0, 250)) << "one step 16 bytes";

    // The dialog was opened without an image, so Save stays disabled after a load from disk.
    Load(d, good);
    EXPECT_EQ(host::Control_Text(d, WAV_Analyser_Path), good.string());
    EXPECT_NE(host::Control_Text(d, WAV_Analyser_Info).find("Taille du données  : 1 000 octets"), std::string::npos);
    for (int id : {WAV_Analyser_Wave_Scroll, WAV_Analyser_Hex_Scroll, WAV_Analyser_Offset, WAV_Analyser_Analyse}) {
      EXPECT_TRUE(host::Control_Enabled(d, id)) << id << " after a load";
    }
    EXPECT_FALSE(host::Control_Enabled(d, WAV_Analyser_Save)) << "a loaded file leaves Sauvegarder as it was";
    // These four values are snapshotted so that each refused load below can be compared against
    // the last good state.
    const uint8_t* buffer = Tools_WAV_Buffer;
    const std::string info = host::Control_Text(d, WAV_Analyser_Info);
    const std::string dump = host::Control_Text(d, WAV_Analyser_Hex);
    // Each refused load must log its own reason, and must leave the buffer pointer, path, info
    // text, dump and data size as the good file left them.
    for (const Bad& b : bad) {
      Clear_Log();
      Load(d, b.path);
      EXPECT_NE(Log().find(b.line), std::string::npos) << b.what << ": " << Log();
      EXPECT_EQ(Tools_WAV_Buffer, buffer) << b.what;
      EXPECT_EQ(host::Control_Text(d, WAV_Analyser_Path), good.string()) << b.what;
      EXPECT_EQ(host::Control_Text(d, WAV_Analyser_Info), info) << b.what;
      EXPECT_EQ(host::Control_Text(d, WAV_Analyser_Hex), dump) << b.what;
      EXPECT_EQ(Tools_WAV_Format.data_bytes, 1000u) << b.what;
    }
    // A "fmt " chunk that runs past the end is refused, as the deck refuses it.
    Clear_Log();
    std::vector<uint8_t> no_format = Wav(Ramp(300));
    // The fmt chunk's size field at offset 16 is set to 5000, far past the end of this 344-byte
    // file.
    Put32(no_format, 16, 5000);
    Load(d, Write("long.wav", no_format));
    EXPECT_NE(Log().find("Fichier WAV refusé : taille du bloc \"fmt \" hors du fichier\r\n"), std::string::npos) << Log();
    EXPECT_EQ(Tools_WAV_Buffer, buffer);
    EXPECT_EQ(Tools_WAV_Format.data_bytes, 1000u);
  });
}

// A LIST chunk after the data chunk must not be counted as samples, even though the RIFF size
// covers it.
TEST_F(WavAnalyser, TheSamplesAreTheDataChunkWhateverFollowsIt) {
  // A chunk after the data, counted in the RIFF size: the samples still start where the
  // data chunk says and end with it.
  std::vector<uint8_t> file = Wav(Ramp(40));
  // A chunk tag, a 4-byte body length and 4 body bytes.
  const std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
  file.insert(file.end(), list.begin(), list.end());
  // The RIFF size is rewritten after the append, so the header accounts for the extra chunk.
  Put32(file, 4, static_cast<uint32_t>(file.size() - 8));
  const auto path = Write("list.wav", file);
  Run([&](host::Window d) {
    Load(d, path);
    // The samples begin right after the data chunk's 8-byte header, that is 36 + 8 = 44 bytes in.
    EXPECT_EQ(Tools_WAV_Data, Tools_WAV_Buffer + 44);
    const std::vector<std::string> lines = Lines(host::Control_Text(d, WAV_Analyser_Hex));
    // 40 sample bytes give three dump lines of 16, 16 and 8 bytes. The last line starts at 0x20
    // and holds ramp values 0x20 to 0x27.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 16), "00000000 : 00 01");
    EXPECT_EQ(lines[2].substr(0, 34), "00000020 : 20 21 22 23 24 25 26 27") << "the dump ends with the data";
    // These are the hex bytes that open the LIST tag. They must not appear in the dump, which
    // would happen if it ran on past the data.
    EXPECT_EQ(lines[2].find("4C 49"), std::string::npos);
  });
}

TEST_F(WavAnalyser, TheDumpAndTheWaveformStayAtTheSamePlace) {
  // 400 bytes of 16-bit stereo make 100 frames of 4 bytes, so frame n starts at byte 4n.
  const auto path = Write("ramp.wav", Wav(Ramp(400), 2, 16));  // 100 frames of 4 bytes
  Run([&](host::Window d) {
    Load(d, path);
    std::vector<std::string> lines = Lines(host::Control_Text(d, WAV_Analyser_Hex));
    // At offset 0 the dump shows 17 lines of 16 bytes, 0x000 to 0x10F.
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[0],
              "00000000 : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F  : ................");
    EXPECT_EQ(lines[16].substr(0, 14), "00000100 : 00 ");

    // The dump's bar: 16 bytes a step; the waveform follows at the frame there.
    ASSERT_TRUE(hh::Scroll(d, WAV_Analyser_Hex_Scroll, 3));
    EXPECT_EQ(Tools_WAV_Hex_Offset, 48u);
    EXPECT_EQ(Lines(host::Control_Text(d, WAV_Analyser_Hex))[0].substr(0, 8), "00000030");
    EXPECT_EQ(host::Control_Value(d, WAV_Analyser_Wave_Scroll), 12);
    const std::string caption = Panel_Caption(d);
    EXPECT_EQ(caption.substr(caption.size() - 3), " #C") << caption;
    EXPECT_EQ(WAV_Play_Position.load(), 0u) << "the dump does not move the play position";

    // The waveform's bar: a frame a step; the dump follows at its first byte.
    ASSERT_TRUE(hh::Scroll(d, WAV_Analyser_Wave_Scroll, 90));
    EXPECT_EQ(WAV_Play_Position.load(), 90u);
    lines = Lines(host::Control_Text(d, WAV_Analyser_Hex));
    ASSERT_EQ(lines.size(), 3u) << "the dump stops with the samples";
    EXPECT_EQ(lines[0].substr(0, 8), "00000168");
    EXPECT_EQ(lines[2].substr(0, 37), "00000188 : 88 89 8A 8B 8C 8D 8E 8F   ");
    EXPECT_EQ(host::Control_Value(d, WAV_Analyser_Hex_Scroll), 360 / 16);
  });
}

TEST_F(WavAnalyser, TheOffsetFieldJumpsToAHexadecimalOffsetWithinTheSamples) {
  // 0x200 bytes of 8-bit mono, so one frame is one byte and the waveform bar's value equals the
  // dump offset.
  const auto path = Write("ramp.wav", Wav(Ramp(0x200)));
  Run([&](host::Window d) {
    // The field refuses typing before a load, so Type reports failure.
    EXPECT_FALSE(hh::Type(d, WAV_Analyser_Offset, "1F")) << "nothing to jump in before a load";
    Load(d, path);
    struct Case {
      const char* typed;
      const char* kept;
      uint32_t offset;  // first dump line afterwards
    } cases[] = {
        {"1F", "1F", 0x1F},
        {"200", "200", 0x1F},        // the data size: nothing
        {"1g 0", "10", 0x10},        // only hexadecimal digits reach the field
        {"", "", 0x10},              // empty: nothing
        {"1ff", "1ff", 0x1FF},
        {"123456789", "12345678", 0x1FF},  // eight digits at most, and past the end
    };
    // Each case types into the field, checks what the field kept, then presses Return. An offset
    // that is not below the data size (0x200, 0x12345678) or an empty field leaves the dump where
    // the previous case put it.
    for (const Case& c : cases) {
      ASSERT_TRUE(hh::Type(d, WAV_Analyser_Offset, c.typed)) << c.typed;
      EXPECT_EQ(host::Control_Text(d, WAV_Analyser_Offset), c.kept) << c.typed;
      ASSERT_TRUE(hh::Press_In(d, WAV_Analyser_Offset, host::Vk_Return));
      EXPECT_EQ(Tools_WAV_Hex_Offset, c.offset) << c.typed;
      char first[16];
      // The expected first address is formatted by the program's own number formatter and compared
      // with the first 8 characters of the dump.
      App_Format_Number(c.offset, first, 4, 0, 1);
      EXPECT_EQ(Lines(host::Control_Text(d, WAV_Analyser_Hex))[0].substr(0, 8), first) << c.typed;
      EXPECT_EQ(host::Control_Value(d, WAV_Analyser_Wave_Scroll), static_cast<int>(c.offset)) << c.typed;
    }
  });
}

TEST_F(WavAnalyser, ThePeriodStaysWithinItsBoundsAndALoadResetsIt) {
  const auto path = Write("ramp.wav", Wav(Ramp(2000)));
  Run([&](host::Window d) {
    Load(d, path);
    // A fresh load starts at 20 ms, shown as 1000 / 20 = 50 Hz.
    EXPECT_EQ(Tools_WAV_Period, 20);
    EXPECT_NE(Panel_Caption(d).find("Période 20 ms Fréquence 50 Hz"), std::string::npos) << Panel_Caption(d);
    hh::Click(d, WAV_Analyser_Period_Up);
    EXPECT_EQ(Tools_WAV_Period, 21);
    EXPECT_NE(Panel_Caption(d).find("Période 21 ms"), std::string::npos);
    // Starting from 21, the 25 downs would go below zero. The period clamps at 1, shown as 1000
    // Hz.
    for (int i = 0; i < 25; ++i) hh::Click(d, WAV_Analyser_Period_Down);
    EXPECT_EQ(Tools_WAV_Period, 1) << "never below 1";
    EXPECT_NE(Panel_Caption(d).find("Période 1 ms Fréquence 1 000 Hz"), std::string::npos) << Panel_Caption(d);
    // The period is set directly so that the upper clamp can be tested without thousands of
    // clicks.
    Tools_WAV_Period = 65535;
    hh::Click(d, WAV_Analyser_Period_Up);
    EXPECT_EQ(Tools_WAV_Period, 65535) << "never past 65,535";
    Load(d, path);
    EXPECT_EQ(Tools_WAV_Period, 20);
  });
}

TEST_F(WavAnalyser, RewindAndForwardStopAtTheIdleStretches) {
  // Silence (0x80, sample 256 is idle), a signal, silence, a signal to the end.
  std::vector<uint8_t> s(3000, 0x80);
  // A square wave of 0x80 ± 0x28 that flips every 10 samples ((i / 10) % 2). It runs over 1000 to
  // 1499 and 2500 to 2999, with silence around it.
  for (uint32_t i = 1000; i < 1500; ++i) s[i] = (i / 10) % 2 ? 0x58 : 0xA8;
  for (uint32_t i = 2500; i < 3000; ++i) s[i] = (i / 10) % 2 ? 0x58 : 0xA8;
  const auto path = Write("tape.wav", Wav(s));
  Run([&](host::Window d) {
    Load(d, path);
    struct Step {
      int button;
      uint32_t from, to;
    } steps[] = {
        {WAV_Analyser_Rewind, 0, 0},        // at the start it stays there
        {WAV_Analyser_Forward, 0, 1500},    // past the signal to the idle after it
        {WAV_Analyser_Forward, 1200, 1500},
        {WAV_Analyser_Forward, 2600, 3000}, // the last stretch: the data size
        {WAV_Analyser_Rewind, 2000, 1500},  // back over silence to where the signal ended
        {WAV_Analyser_Rewind, 2700, 1500},  // back over signal, then silence
        {WAV_Analyser_Rewind, 1200, 0},     // the walk reaches the start
    };
    // Each step scrolls to from, clicks the button, and checks the play position, the waveform bar
    // and the dump offset, which equals the frame here because one frame is one byte.
    for (const Step& step : steps) {
      ASSERT_TRUE(hh::Scroll(d, WAV_Analyser_Wave_Scroll, static_cast<int>(step.from)));
      ASSERT_TRUE(hh::Click(d, step.button));
      EXPECT_EQ(WAV_Play_Position.load(), step.to) << step.button << " from " << step.from;
      EXPECT_EQ(host::Control_Value(d, WAV_Analyser_Wave_Scroll), static_cast<int>(step.to));
      EXPECT_EQ(Tools_WAV_Hex_Offset, std::min<uint32_t>(step.to, 3000)) << "the dump follows";
    }
  });
}

TEST_F(WavAnalyser, StopThenPlayResumesWhereThePlaybackStopped) {
  const auto path = Write("ramp.wav", Wav(Ramp(20000)));
  Run([&](host::Window d) {
    Load(d, path);
    ASSERT_TRUE(hh::Scroll(d, WAV_Analyser_Wave_Scroll, 100));
    // The headless mixer renders interleaved stereo. Only the even indices, the left channel, are
    // kept.
    auto heard = [](uint32_t frames) {
      const std::vector<float> out = hh::Render_Audio(frames, 44100);
      std::vector<float> left;
      for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
      return left;
    };
    // The level a ramp byte should play at: frame 100 gives (100 − 128) / 128 = −0.21875.
    auto level = [](uint32_t frame) { return (static_cast<float>(frame & 0xFF) - 128) / 128.0f; };
    Clear_Log();
    ASSERT_TRUE(hh::Click(d, WAV_Analyser_Play));
    EXPECT_EQ(WAV_Playing.load(), 1u);
    EXPECT_NE(Log().find("Création THREAD LECTURE SON WAV OK \r\n"), std::string::npos);
    EXPECT_NE(Log().find("Création THREAD ANALYSE SON WAV OK \r\n"), std::string::npos);
    std::vector<float> first = heard(300);
    EXPECT_NEAR(first[1], level(100), 1e-4);
    // Index 1 holds frame 100 and index 299 holds frame 398, so from index 1 on, index i carries
    // frame 99 + i of the file.
    EXPECT_NEAR(first[299], level(398), 1e-4);
    // The follower's reports move the waveform (not the dump) while it plays.
    EXPECT_TRUE(Pump_Until([&] { return host::Control_Value(d, WAV_Analyser_Wave_Scroll) > 100; }));
    EXPECT_EQ(Tools_WAV_Hex_Offset, 100u);
    // The frames the voice consumed. Stop must leave the position at 100 plus this count, for
    // example 400 after 300 frames.
    const uint64_t played = Audio_PCM_Voice_Played();

    ASSERT_TRUE(hh::Click(d, WAV_Analyser_Stop));
    EXPECT_EQ(WAV_Playing.load(), 0u);
    EXPECT_FALSE(Audio_PCM_Voice_Exists());
    EXPECT_EQ(WAV_Play_Position.load(), 100 + played);
    EXPECT_NE(Log().find("Fin Thread Lecture son WAV \r\n"), std::string::npos);
    EXPECT_NE(Log().find("Fin Thread Analyse son WAV \r\n"), std::string::npos);
    EXPECT_EQ(host::Control_Value(d, WAV_Analyser_Wave_Scroll), static_cast<int>(100 + played));
    // Once the voice is gone, the mixer renders only zeros.
    EXPECT_EQ(heard(50), std::vector<float>(50, 0.0f)) << "stopped";

    ASSERT_TRUE(hh::Click(d, WAV_Analyser_Play));
    const std::vector<float> again = heard(100);
    // Playback resumes at the stopped position with the same one-frame lead as before: index 1
    // gives frame 100 + played.
    EXPECT_NEAR(again[1], level(static_cast<uint32_t>(100 + played)), 1e-4);
    EXPECT_NEAR(again[99], level(static_cast<uint32_t>(100 + played + 98)), 1e-4);
    // Closing while it plays ends both threads before the samples go.
  });
}

TEST_F(WavAnalyser, TheWholeDecodingOfARenderedTapeFindsTheFilesOfItsCdt) {
  // The test is skipped when the CDT is not present in the test data.
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  const std::vector<uint8_t> wav = Rendered_Kfguns(cdt);
  ASSERT_FALSE(wav.empty());
  // What the CDT itself holds, in tables of the test's own.
  const std::vector<uint8_t> bytes = testsupport::Read_File(cdt);
  auto blocks = std::make_unique<Cdt_Block_Table>();
  auto segments = std::make_unique<Tape_Segment_Table>();
  auto files = std::make_unique<Tape_File_Table>();
  uint16_t count = 0;
  // The CDT is parsed past its first 10 bytes into the test's own tables, so the expected files do
  // not depend on the analyser's global tables.
  ASSERT_EQ(Tools_Tape_Parse_CDT(bytes.data() + 10, static_cast<uint32_t>(bytes.size() - 10), Cdt_Parse_Convert, &count,
                                 *blocks),
            1u);
  Tools_Tape_Extract_CDT_Files(count, *blocks, *segments, *files);
  ASSERT_GT(files->Count(), 0u);

  Run(
      [&](host::Window d) {
        // Opened from an image, the analyser shows the memory text as its path and enables Save.
        // It works on its own copy of the bytes, not the caller's vector.
        EXPECT_EQ(host::Control_Text(d, WAV_Analyser_Path), Tools_WAV_Memory_Text);
        EXPECT_TRUE(host::Control_Enabled(d, WAV_Analyser_Save));
        EXPECT_NE(Tools_WAV_Buffer, wav.data()) << "a copy of its own";
        Clear_Log();
        ASSERT_TRUE(hh::Click(d, WAV_Analyser_Analyse));
        // Edit becomes enabled only when a decoding completes, so it serves as the finish signal.
        ASSERT_TRUE(Pump_Until([&] { return host::Control_Enabled(d, WAV_Analyser_Edit); })) << Log();
        EXPECT_NE(Log().find("Début Thread Analyse Rapide son WAV \r\n"), std::string::npos);
        EXPECT_NE(Log().find("Fin Thread Analyse Rapide son WAV - Traitement complet \r\n"), std::string::npos);
        EXPECT_EQ(host::Control_Value(d, WAV_Analyser_Progress), host::Control_Range(d, WAV_Analyser_Progress).second);
        EXPECT_NE(host::Control_Text(d, WAV_Analyser_Status).find("CRC OK"), std::string::npos)
            << host::Control_Text(d, WAV_Analyser_Status);
        // The files are compared in order: name, size, then every byte.
        ASSERT_EQ(TapeFileTable.Count(), files->Count());
        for (uint32_t i = 0; i < files->Count(); ++i) {
          EXPECT_EQ(TapeFileTable.Descriptors[i].Name, files->Descriptors[i].Name) << i;
          ASSERT_EQ(TapeFileTable.Files[i].Size, files->Files[i].Size) << files->Descriptors[i].Name;
          EXPECT_EQ(std::memcmp(TapeFileTable.Files[i].Data, files->Files[i].Data, files->Files[i].Size), 0)
              << files->Descriptors[i].Name;
        }
      },
      wav.data(), static_cast<uint32_t>(wav.size()));
  // The test's own tables are released by hand. The fixture's TearDown checks only the global
  // ones.
  Tools_Tape_Free_Segment_Tables(*segments, *files);
  Tools_Tape_Free_CDT_Block_Table(*blocks);
}

// What an analysis found belongs to the recording it read: another one loaded after it
// has nothing to edit and an empty gauge until it is analysed in turn.
TEST_F(WavAnalyser, ALoadAfterAnAnalyseLeavesNothingOfTheRecordingBeforeIt) {
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  const std::vector<uint8_t> wav = Rendered_Kfguns(cdt);
  ASSERT_FALSE(wav.empty());
  const auto path = Write("ramp.wav", Wav(Ramp(20000)));
  Run(
      [&](host::Window d) {
        // The analysis runs on the rendered tape given as the image. The disk load that follows
        // must clear its results.
        ASSERT_TRUE(hh::Click(d, WAV_Analyser_Analyse));
        ASSERT_TRUE(Pump_Until([&] { return host::Control_Enabled(d, WAV_Analyser_Edit); })) << Log();
        ASSERT_GT(TapeFileTable.Count(), 0u);
        ASSERT_GT(host::Control_Value(d, WAV_Analyser_Progress), 0);
        Load(d, path);
        EXPECT_EQ(host::Control_Text(d, WAV_Analyser_Path), path.string());
        EXPECT_FALSE(host::Control_Enabled(d, WAV_Analyser_Edit));
        EXPECT_EQ(host::Control_Value(d, WAV_Analyser_Progress), 0);
        // Both global tables are emptied by the new load, not only the edit button and the gauge.
        EXPECT_EQ(TapeFileTable.Count(), 0u);
        EXPECT_EQ(TapeSegmentTable.Count(), 0u);
      },
      wav.data(), static_cast<uint32_t>(wav.size()));
}

TEST_F(WavAnalyser, ASecondAnalyseStopsTheFirstAndAnInterruptedOneLeavesEditerAsItWas) {
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  const std::vector<uint8_t> wav = Rendered_Kfguns(cdt);
  ASSERT_FALSE(wav.empty());
  Run(
      [&](host::Window d) {
        // Every decoding is held at its start until asked to stop.
        Tools_Tape_WAV_Report.Status = Holding_Status;
        // Arms the hold before the click, so the decoding parks at its first status report.
        g_hold_armed.store(true);
        Clear_Log();
        ASSERT_TRUE(hh::Click(d, WAV_Analyser_Analyse));
        // Waiting for g_held ensures the thread is inside Holding_Status before Stop is clicked.
        ASSERT_TRUE(Pump_Until([] { return g_held.load() == 1; }));
        EXPECT_TRUE(Tools_WAV_Analysis_Running());
        // STOP ends it: interrupted, EDITER stays off.
        ASSERT_TRUE(hh::Click(d, WAV_Analyser_Stop));
        // Running is already false as the click returns, so Stop waits for the thread to end
        // rather than just flagging it.
        EXPECT_FALSE(Tools_WAV_Analysis_Running());
        // The thread's final UI updates are posted, so they are pumped before Edit is checked.
        host::Pump();
        EXPECT_FALSE(host::Control_Enabled(d, WAV_Analyser_Edit));
        EXPECT_NE(Log().find("Fin Thread Analyse Rapide son WAV - Interruption forcée "), std::string::npos);

        Clear_Log();
        g_hold_armed.store(true);
        ASSERT_TRUE(hh::Click(d, WAV_Analyser_Analyse));
        ASSERT_TRUE(Pump_Until([] { return g_held.load() == 2; }));
        // The hook disarmed itself on the first decoding, so this second one runs to the end. Its
        // click must first stop the decoding still held.
        ASSERT_TRUE(hh::Click(d, WAV_Analyser_Analyse));  // the second, not held
        ASSERT_TRUE(Pump_Until([&] { return host::Control_Enabled(d, WAV_Analyser_Edit); })) << Log();
        const std::string log = Log();
        const size_t start_1 = log.find("Début Thread Analyse Rapide son WAV");
        const size_t stopped = log.find("Interruption forcée");
        // The search starts after the first start message, so the second message found is the
        // second decoding's.
        const size_t start_2 = log.find("Début Thread Analyse Rapide son WAV", start_1 + 1);
        const size_t done = log.find("Traitement complet");
        ASSERT_NE(start_1, std::string::npos) << log;
        EXPECT_LT(start_1, stopped) << log;
        EXPECT_LT(stopped, start_2) << "the first ended before the second began: " << log;
        EXPECT_LT(start_2, done) << log;
        EXPECT_GT(TapeFileTable.Count(), 0u);

        // A decoding held when the dialog closes is stopped and joined before the samples go.
        g_hold_armed.store(true);
        ASSERT_TRUE(hh::Click(d, WAV_Analyser_Analyse));
        ASSERT_TRUE(Pump_Until([] { return g_held.load() == 3; }));
      },
      wav.data(), static_cast<uint32_t>(wav.size()));
  EXPECT_FALSE(Tools_WAV_Analysis_Running());
}

TEST_F(WavAnalyser, PlayAfterAnalyseStopsTheDecodingFirst) {
  const auto path = Write("ramp.wav", Wav(Ramp(20000)));
  Run([&](host::Window d) {
    Load(d, path);
    // The held decoding keeps the analysis running, so this Play click must end it before playback
    // starts.
    Tools_Tape_WAV_Report.Status = Holding_Status;
    g_hold_armed.store(true);
    ASSERT_TRUE(hh::Click(d, WAV_Analyser_Analyse));
    ASSERT_TRUE(Pump_Until([] { return g_held.load() == 1; }));
    ASSERT_TRUE(hh::Click(d, WAV_Analyser_Play));
    EXPECT_FALSE(Tools_WAV_Analysis_Running());
    EXPECT_EQ(WAV_Playing.load(), 1u);
    // A new load while it plays stops the playback before the samples are replaced.
    Load(d, path);
    EXPECT_EQ(WAV_Playing.load(), 0u);
    EXPECT_FALSE(Audio_PCM_Voice_Exists());
    EXPECT_EQ(WAV_Play_Position.load(), 0u);
  });
}

TEST_F(WavAnalyser, TheRenderedImageIsSavedWholeAndTheCallersImageIsLeftAlone) {
  const std::vector<uint8_t> image = Wav(Ramp(5000));
  // A copy of the image, used afterwards to prove the dialog never wrote into the caller's bytes.
  const std::vector<uint8_t> kept = image;
  const auto target = root_ / "out.wav";
  // The target already holds other content, so the check below proves the save replaced it whole.
  apptest::Write_Text(target, "old");
  Run(
      [&](host::Window d) {
        ASSERT_TRUE(host::Control_Enabled(d, WAV_Analyser_Save));
        hh::Answer_File_Dialogs({target});
        ASSERT_TRUE(hh::Click(d, WAV_Analyser_Save));
        // A folder that does not exist: nothing written, and said so.
        Clear_Log();
        // A path inside a folder that does not exist: the save fails, logs an error, and must not
        // create the folder.
        hh::Answer_File_Dialogs({root_ / "missing" / "x.wav"});
        ASSERT_TRUE(hh::Click(d, WAV_Analyser_Save));
        EXPECT_NE(Log().find("Erreur d'écriture du fichier WAV...\r\n"), std::string::npos) << Log();
        EXPECT_FALSE(std::filesystem::exists(root_ / "missing"));
        // Cancelled: nothing.
        hh::Answer_File_Dialogs({std::nullopt});
        ASSERT_TRUE(hh::Click(d, WAV_Analyser_Save));
      },
      image.data(), static_cast<uint32_t>(image.size()));
  const std::string saved = apptest::Read_Text(target);
  // The saved file is byte for byte the image the dialog was opened with.
  EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.end()), image);
  EXPECT_EQ(image, kept);
  const auto dialogs = hh::File_Dialogs();
  ASSERT_EQ(dialogs.size(), 3u);
  // The first dialog is a save dialog with a single WAV filter that opens in the tape folder.
  EXPECT_TRUE(dialogs[0].save);
  ASSERT_EQ(dialogs[0].spec.filters.size(), 1u);
  EXPECT_EQ(dialogs[0].spec.filters[0].description, "WAV");
  EXPECT_EQ(dialogs[0].spec.folder, Path_Tape_Folder);
}

TEST_F(WavAnalyser, TheMenuOpensTheAnalyserAndEscapeClosesIt) {
  const auto path = Write("ramp.wav", Wav(Ramp(20000)));
  std::string title;
  host::Window open = 0;
  // The script is registered before App_Command, which opens the dialog and runs the script inside
  // it.
  hh::Script_Dialog([&](host::Window d) {
    title = host::Window_Title(d);
    Load(d, path);
    hh::Click(d, WAV_Analyser_Play);
    EXPECT_EQ(WAV_Playing.load(), 1u);
    // Escape must close the dialog and end the playback with it, so both the open window and
    // WAV_Playing read 0 afterwards.
    hh::Key(d, host::Vk_Escape, true);
    open = Tools_WAV_Dialog;
    EXPECT_EQ(WAV_Playing.load(), 0u) << "closing ends the playback";
  });
  // The menu command returns only after the dialog has closed, so title and open are filled in by
  // then.
  EXPECT_TRUE(App_Command(Cmd_WAV_Analyser));
  EXPECT_EQ(title, "Brantlow - Analyseur de fichies son (.WAV)");
  EXPECT_EQ(open, 0) << "Escape closed it";
}

}  // namespace
