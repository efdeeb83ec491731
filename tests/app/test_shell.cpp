// The shell's helpers: number and text formatters, byte helpers, the tracked allocator
// and the console window fed from several threads.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/base/alloc.h"
#include "app/base/format.h"
#include "app/machine/rewind.h"
#include "app/media/media.h"
#include "core/Core.h"
#include "host/backend.h"
#include "tests/app/app_fixture.h"

namespace {

using apptest::App_Test;

// ---- Formatters -----------------------------------------------------------------------

TEST(ShellFormat, NumberLocaleGroupsDecimalDigitsOnly) {
  // Each row gives a value, a base and the expected text. Only base 10 is grouped in threes with
  // spaces, so 1234567 in base 16 stays 12d687, in lower case.
  struct Case {
    int32_t value;
    int base;
    const char* text;
  } cases[] = {
      {1234567, 10, "1 234 567"}, {0, 10, "0"},          {999, 10, "999"},      {1000, 10, "1 000"},
      {-1234, 10, "-1 234"},      {123456, 10, "123 456"}, {255, 16, "ff"},      {1234567, 16, "12d687"},
      {5, 2, "101"},
  };
  for (const Case& c : cases) EXPECT_EQ(App_Format_Number_Locale(c.value, c.base), c.text) << c.value << " base " << c.base;
}

TEST(ShellFormat, FloatsRoundAndShowTheirDecimals) {
  // Each row goes through both the double and the float formatter, so it must round to the same
  // text at single precision. 3.9999999 carries into 4.000000 and 1.005 is expected as 1.01.
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {0.3749, 3, "0.375"}, {3.14159, 2, "3.14"}, {2.5, 4, "2.5000"}, {3.9999999, 6, "4.000000"}, {1.005, 2, "1.01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(App_Format_Float(c.value, c.decimals), c.text) << c.value;
    EXPECT_EQ(App_Format_Float_2(static_cast<float>(c.value), c.decimals), c.text) << c.value;
  }
}

TEST(ShellFormat, HexNumberWidths) {
  // Width counts bytes. Width 4 without full drops leading zeros (0xABC gives ABC, 0 gives 0), and
  // full keeps all eight digits. Swap reverses the two bytes of width 2 (0x1234 gives 3412). Width
  // 1 keeps only the low byte (0x1A5 gives A5), and width 3 yields an empty string.
  struct Case {
    uint32_t value;
    int width, swap, full;
    const char* text;
  } cases[] = {
      {0x00000ABC, 4, 0, 0, "ABC"},      {0x00000ABC, 4, 0, 1, "00000ABC"}, {0, 4, 0, 0, "0"},
      {0xDEADBEEF, 4, 0, 0, "DEADBEEF"}, {0x1234, 2, 0, 0, "1234"},         {0x1234, 2, 1, 0, "3412"},
      {0x1A5, 1, 0, 0, "A5"},            {0x1234, 3, 0, 0, ""},
  };
  for (const Case& c : cases) {
    char buffer[16];
    // Filling with 'x' first means a missing terminator would show up in the string compare.
    std::memset(buffer, 'x', sizeof buffer);
    App_Format_Number(c.value, buffer, c.width, c.swap, c.full);
    EXPECT_STREQ(buffer, c.text) << std::hex << c.value << " width " << c.width;
  }
}

TEST(ShellFormat, BinaryWidths) {
  // Width is in bits and takes the low bits of the value: 0x1A5 at 8 gives 10100101, and 2 at 1
  // gives 0. Width 4 yields an empty string.
  struct Case {
    uint32_t value;
    int width;
    const char* text;
  } cases[] = {
      {0x8001, 16, "1000000000000001"}, {0x1A5, 8, "10100101"}, {3, 1, "1"}, {2, 1, "0"}, {7, 4, ""},
  };
  for (const Case& c : cases) {
    char buffer[20];
    App_Format_Binary(c.value, buffer, c.width);
    EXPECT_STREQ(buffer, c.text) << c.value << " width " << c.width;
  }
}

TEST(ShellFormat, HexDigitsBytesAndAsciiColumn) {
  char buffer[32];
  std::memset(buffer, '.', sizeof buffer);
  // The third argument is the index written to, so 0xB lands at buffer[2] between the dots.
  App_Format_Hex_Digit(0xB, buffer, 2);
  App_Format_Hex_Digit(16, buffer, 3);  // not a nibble: nothing written
  EXPECT_EQ(std::string(buffer, 4), "..B.");
  App_Format_Hex16(buffer, 0xC0DE);
  EXPECT_EQ(std::string(buffer, 4), "C0DE");
  const uint8_t bytes[] = {0x00, 0x41, 0xAD, 0x7F, 0x1F, 0x20};
  // From index 1, three bytes are written as two hex digits and a space each, nine characters in
  // all.
  App_Format_Hex_Bytes(bytes, buffer, 1, 3);
  EXPECT_EQ(std::string(buffer, 9), "41 AD 7F ");
  // Bytes below 0x20 or above 0x7F show as a dot, while 0x7F and the space pass as they are. Two
  // padding spaces follow the six characters.
  App_Format_Ascii_Column(bytes, buffer, 0, 6, 2);
  EXPECT_EQ(std::string(buffer, 8), ".A.\x7F. " "  ");
}

TEST(ShellFormat, DumpRowKeepsItsTextColumnInPlace) {
  uint8_t memory[0x40] = {};
  const char text[] = "Hi! \x01\x80zz";
  std::memcpy(memory + 0x20, text, 8);
  char full[96], five[96];
  App_Format_Hex_Dump_Row(memory, full, 0x20, 16);
  App_Format_Hex_Dump_Row(memory, five, 0x20, 5);
  // The short row pads its 11 missing bytes with three spaces each, so its text column begins
  // where a full row's does.
  EXPECT_EQ(std::string(five), "00000020 : 48 69 21 20 01 " + std::string(11 * 3, ' ') + " : Hi!..");
  EXPECT_EQ(std::string(full).find(" : ", 11), std::string(five).find(" : ", 11));
  // The text starts at 62 = 8 address digits + 3 for " : " + 16 × 3 hex + 3. The bytes 0x01, 0x80
  // and the trailing zeros show as dots.
  EXPECT_EQ(std::string(full).substr(62), "Hi!...zz........");
  char empty[96];
  App_Format_Hex_Dump_Row(memory, empty, 0x20, 0);
  // With no bytes the row is only address, separators and padding: 8 + 3 + 48 + 3 = 62 characters.
  EXPECT_EQ(std::string(empty).size(), 8u + 3 + 48 + 3);
}

TEST(ShellFormat, ByteOrderAndSearch) {
  uint8_t b[4] = {};
  App_Put_U16_LE(b, 0xBEEF);
  EXPECT_EQ(b[0], 0xEF);
  EXPECT_EQ(b[1], 0xBE);
  App_Put_U24_LE(b, 0x123456);
  EXPECT_EQ(App_Get_U24_LE(b), 0x123456u);
  const uint8_t neg[2] = {0xFE, 0xFF};
  // Little endian, low byte first; FE FF read as signed gives -2.
  EXPECT_EQ(App_Get_I16(neg), -2);

  const uint8_t hay[] = {'A', 'B', 'C', 'A', 'B', 'D'};
  const uint8_t abc[] = {'A', 'B', 'C'}, abd[] = {'A', 'B', 'D'}, bd[] = {'B', 'D'};
  // The result is one past the match's index, with 0 for none. So ABD at index 3 gives 4, and a
  // search from 1 misses the ABC at 0.
  struct Case {
    size_t start, end;
    const uint8_t* pattern;
    size_t length;
    size_t result;
  } cases[] = {
      {0, 6, abc, 3, 1},  // found at 0 gives 1
      {0, 6, abd, 3, 4},
      {1, 6, abc, 3, 0},
      {0, 80, bd, 2, 5},  // a window beyond the buffer stays inside it
      {0, 2, abc, 3, 0},  // longer than the window
      {0, 4, bd, 2, 0},   // starts must lie below the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(App_Find_Bytes(hay, sizeof hay, c.start, c.end, c.pattern, c.length), c.result)
        << c.start << ".." << c.end;
  }
  // Only a nonempty run of the digits 0 to 9 counts: empty text, a space or a sign give 0.
  EXPECT_EQ(App_Is_Decimal_Digits("0123"), 1);
  EXPECT_EQ(App_Is_Decimal_Digits(""), 0);
  EXPECT_EQ(App_Is_Decimal_Digits(" 2"), 0);
  EXPECT_EQ(App_Is_Decimal_Digits("-1"), 0);
}

TEST(ShellFormat, Utf16NamesRoundTrip) {
  const std::string name = "/tmp/Disquette éàü 日本 \xF0\x9F\x98\x80.dsk";
  std::u16string wide = App_Utf16_From_Utf8(name);
  // Index 15 is the é after "/tmp/Disquette ": a two-byte UTF-8 character becomes one UTF-16 unit.
  EXPECT_EQ(wide[15], u'\u00E9');
  // The length passed includes the terminating null, and the emoji's surrogate pair must come back
  // as its four UTF-8 bytes.
  EXPECT_EQ(App_Utf8_From_Utf16(wide.c_str(), wide.size() + 1), name);
  // The invalid byte 0xFF becomes U+FFFD, and decoding carries on with b.
  EXPECT_EQ(App_Utf16_From_Utf8("a\xFF" "b"), u"a\uFFFDb");
}

class ShellFormatFiles : public App_Test {};

TEST_F(ShellFormatFiles, RomReadReportsOpenFailuresAndRefusesAFolder) {
  static uint8_t buffer[Rom_Image_Size];
  apptest::Write_Text(root_ / "small.bin", "abc" + std::string(Rom_Image_Size - 3, 'x'));
  // A file of exactly Rom_Image_Size bytes is read whole and returns 1.
  EXPECT_EQ(Read_Rom_Image(root_ / "small.bin", buffer), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "abc");

  EXPECT_EQ(Read_Rom_Image(root_ / "none.rom", buffer), 0);
  EXPECT_EQ(Read_Rom_Image(root_ / "ROM", buffer), 0);  // a folder
  // Each failure leaves one message box, in order: the missing file first, then the folder.
  auto boxes = host::headless::Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Erreur");
  EXPECT_EQ(boxes[0].icon, host::Box_Icon::Error);
  EXPECT_EQ(boxes[0].text, "Echec ouverture du fichier" + (root_ / "none.rom").string() + "\nErreur : 2 - " +
                               App_System_Error_Text(2));
  // A folder is no file to read: refused before any read.
  EXPECT_EQ(boxes[1].text, "Fichier refusé : ce n'est pas un fichier ordinaire.\n" + (root_ / "ROM").string());
  // The log holds only the folder's refusal; the open failure shows its box and logs nothing.
  EXPECT_EQ(Log(), ">> Fichier refusé : " + (root_ / "ROM").string() +
                       " n'est pas un fichier ordinaire (dossier, tube ou périphérique)\r\n");
}

// ---- Allocator ------------------------------------------------------------------------

class ShellAlloc : public App_Test {};

TEST_F(ShellAlloc, CountsBlocksAndReportsLeaksByName) {
  EXPECT_EQ(Mem_Category_Name(9), "Buffer Video");
  EXPECT_EQ(Mem_Category_Name(13), "Buffet File SNA");
  ASSERT_EQ(Mem_Category_Count(9), 0);
  void* a = Mem_Alloc(1000, 9);
  void* b = Mem_Alloc(1000, 9);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Mem_Category_Count(9), 2);
  Mem_Free(a, 9);
  // Mem_Free nulls the caller's pointer, so the second call below sees null and changes no count.
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(Mem_Category_Count(9), 1);
  Mem_Free(a, 9);  // already null: nothing
  EXPECT_EQ(Mem_Category_Count(9), 1);
  // While the category still counts a block, the report returns 0 and logs its name, drawn bold
  // red in the console.
  EXPECT_EQ(Mem_Report_Leak(9), 0);
  EXPECT_EQ(Log(), "Fuite mémoire sur : Buffer Video\r\n");
  host::detail::Control_View view;
  ASSERT_TRUE(host::detail::Control_Snapshot(Console_Window(), Console_Log_Control, view));
  ASSERT_EQ(view.runs.size(), 1u);
  EXPECT_TRUE(view.runs[0].second.bold);
  EXPECT_EQ(view.runs[0].second.rgb, 0xFF0000);
  Mem_Free(b, 9);
  EXPECT_EQ(Mem_Category_Count(9), 0);
  // With the count back at zero the report returns 1.
  EXPECT_EQ(Mem_Report_Leak(9), 1);
}

TEST_F(ShellAlloc, ReleaseNeedsALiveCountInItsCategory) {
  ASSERT_EQ(Mem_Category_Count(2), 0);
  void* block = Mem_Alloc(64, 3);
  void* alias = block;
  Mem_Free(alias, 2);  // category 2 holds nothing: not released
  // The refused release leaves the pointer as it was.
  EXPECT_EQ(alias, block);
  EXPECT_EQ(Mem_Category_Count(3), 1);
  Mem_Free(block, 3);
  EXPECT_EQ(Mem_Category_Count(3), 0);
  EXPECT_EQ(Mem_Report_Leak(3), 1);
  // A release in the right category clears the count without any log line.
  EXPECT_EQ(Log(), "");
}

TEST_F(ShellAlloc, RewindRingIsRetakenWithFreshIndices) {
  Timelapse_Index = 7;
  Timelapse_View_Index = 3;
  Timelapse_Wrapped = 1;
  ASSERT_EQ(Emu_Timelapse_Alloc_Ring(2), 1);
  // Allocating the ring resets the write, view and wrap state whatever they held.
  EXPECT_EQ(Mem_Category_Count(16), 1);
  EXPECT_EQ(Timelapse_Index, 0);
  EXPECT_EQ(Timelapse_View_Index, 0);
  EXPECT_EQ(Timelapse_Wrapped, 0u);
  EXPECT_EQ(Timelapse_Slot_Count(), 2);
  ASSERT_EQ(Emu_Timelapse_Alloc_Ring(1), 1);
  // Retaking it with a new size still keeps a single block in category 16.
  EXPECT_EQ(Mem_Category_Count(16), 1);
  Setting_Active_Timelapse = 1;
  EXPECT_EQ(Emu_Timelapse_Alloc_Ring(0), 0);  // no ring: rewinding goes off
  EXPECT_EQ(Setting_Active_Timelapse, 0u);
  EXPECT_EQ(Mem_Category_Count(16), 0);
  // Asking for zero slots frees the ring, turns Setting_Active_Timelapse off and logs the
  // allocation error.
  EXPECT_EQ(Log(), ">> Erreur Allocation mémoire fichier Snapshot...\r\n");
}

// ---- Console --------------------------------------------------------------------------

class ShellConsole : public App_Test {};

TEST_F(ShellConsole, LinesFromFourThreadsArriveWholeAndInOrder) {
  constexpr int Lines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < Lines; ++i) {
        // Thread 3 sets both extra flags, so plain and styled lines interleave. The dots fill each
        // line so that a torn write would show in its tail.
        Console_Print("Fil " + std::to_string(t) + " ligne " + std::to_string(i) + " ........................\r\n",
                      t == 3, t == 3);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::string text = Log();
  int next[4] = {0, 0, 0, 0};
  size_t at = 0, count = 0;
  // Threads may interleave in any order, but each thread's numbers must rise by one and each line
  // must arrive whole.
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(at, end - at);
    int t = -1, i = -1;
    char tail[64] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "Fil %d ligne %d %63s", &t, &i, tail), 3) << line;
    ASSERT_TRUE(t >= 0 && t < 4) << line;
    EXPECT_EQ(i, next[t]) << "thread " << t;
    EXPECT_EQ(std::string(tail), "........................") << line;
    next[t] = i + 1;
    at = end + 2;
    ++count;
  }
  // 4 × 300 = 1200 lines, none lost or merged.
  EXPECT_EQ(count, 4u * Lines);
}

TEST_F(ShellConsole, ClosedConsoleDropsLinesAndCoreMessagesReachAnOpenOne) {
  Console_Close();
  EXPECT_EQ(Console_Window(), 0);
  // Printed while closed, the line is dropped rather than kept for later.
  Console_Print("perdu\r\n");
  EXPECT_EQ(Core_Message_Console_pending(), 0);
  Console_Open(0);
  ASSERT_NE(Console_Window(), 0);
  EXPECT_EQ(host::Window_Title(Console_Window()), "Brantlow - Console");
  Core_Load_EXT_ROM(nullptr, 3);  // refused by the core with an error line
  ASSERT_GE(Core_Message_Console_pending(), 1);
  // Draining moves the core's queued lines into the console log, returns a count of at least one
  // and leaves none pending.
  EXPECT_GE(Console_Drain_Core_Messages(), 1);
  EXPECT_EQ(Core_Message_Console_pending(), 0);
  EXPECT_NE(Log().find("Chargement ROM refusé"), std::string::npos);
  EXPECT_EQ(Log().find("perdu"), std::string::npos);
  host::detail::Control_View view;
  ASSERT_TRUE(host::detail::Control_Snapshot(Console_Window(), Console_Log_Control, view));
  ASSERT_FALSE(view.runs.empty());
  // The core's error line is the last run and is drawn bold red.
  EXPECT_TRUE(view.runs.back().second.bold);
  EXPECT_EQ(view.runs.back().second.rgb, 0xFF0000);
  // The user closing the window closes the console.
  host::headless::Close(Console_Window());
  // Closing through the host clears Console_Is_Open.
  EXPECT_EQ(Console_Is_Open.load(), 0);
}

TEST_F(ShellConsole, ItsFixedWidthTextReadsWellAndFillsTheWindowAtAnySize) {
  Console_Close();
  Console_Open(0);
  const host::Window w = Console_Window();
  ASSERT_NE(w, 0);
  host::detail::Control_View view;
  ASSERT_TRUE(host::detail::Control_Snapshot(w, Console_Log_Control, view));
  EXPECT_EQ(view.font.family, "DejaVu Sans Mono");
  EXPECT_GE(view.font.size, 13.0f) << "ten points at least";
  for (const auto& [width, height] : {std::pair{1000, 700}, std::pair{500, 300}}) {
    // At each size the log control covers the whole window from its top left corner.
    ASSERT_TRUE(host::headless::Resize(w, width, height));
    const host::Rect_I r = host::Control_Rect(w, Console_Log_Control);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, width);
    EXPECT_EQ(r.height, height);
  }
  Console_Close();
}

TEST_F(ShellConsole, ReopeningAnnouncesItself) {
  Console_Close();
  Console_Is_Open.store(1);  // OPEN_CONSOLE=1 read from the file
  Console_Open(1);
  // Opening with 1 while the flag is set logs the opening line and nothing else.
  EXPECT_EQ(Log(), "...OUVERTURE MODE CONSOLE... \r\n");
}

}  // namespace
