// The system ROMs the build ships, as cpc-run finds them beside its folder when no ROM
// option is given: the 6128 reaches BASIC and computes, the 6128 Plus shows its menu
// from the BASIC cartridge and f1 reaches BASIC; the screen's text is what --screen-text
// prints. And cpc-make-cpr, which makes that cartridge from page images.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/Core.h"
#include "tests/tools/cpc_run_fixture.h"

namespace {

using cpcruntest::Run_Program;
using cpcruntest::Run_Tool;
using cpcruntest::RunResult;
using cpcruntest::Scratch;

// The rows cpc-run printed after its "screen:" line.
std::vector<std::string> Screen_Rows(const std::string& output) {
  // Rows start after the first line that is exactly "screen:", which is itself left out; with no
  // such line the result is empty, and every later line counts as a row.
  std::vector<std::string> rows;
  std::istringstream in(output);
  bool screen = false;
  for (std::string line; std::getline(in, line);) {
    if (screen) rows.push_back(line);
    if (line == "screen:") screen = true;
  }
  return rows;
}

// A row matches when the text appears anywhere in it, so " 42" also matches a row with more around
// it.
bool Has_Row_Containing(const std::vector<std::string>& rows, const std::string& text) {
  for (const std::string& row : rows) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(CpcRunShipped, TakesTheShippedRomsWhenNoRomIsGiven) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> screen;  // texts some row must hold
    std::string says;
  };
  // Each case's says must appear somewhere in the output; the third's is empty, and find of an
  // empty string returns 0, so that case checks only the exit code and the screen.
  const Case cases[] = {
      {{"--model", "6128", "--type", "print 6*7\\n", "--frames", "300", "--screen-text"},
       {"BASIC 1.1", "print 6*7", " 42"},
       "roms: shipped"},
      {{"--model", "6128plus", "--frames", "150", "--screen-text"},
       {"Amstrad Microcomputer  (v4)", "f1 Amstrad BASIC"},
       "Cartouche Basic Amstrad_EN.cpr, 4 pages"},
      {{"--model", "6128plus", "--type", "\\f1", "--frames", "300", "--screen-text"}, {"BASIC 1.1", "Ready"}, ""},
  };
  std::vector<std::string> first_rows;
  for (const Case& c : cases) {
    // Every case has at least four arguments, so the trace reads like "6128 print 6*7\n" or
    // "6128plus 150".
    SCOPED_TRACE(c.args[1] + " " + c.args[3]);
    const RunResult r = Run_Tool(c.args);
    ASSERT_EQ(r.Exit_Code, 0) << r.Output;
    EXPECT_NE(r.Output.find(c.says), std::string::npos) << r.Output;
    const auto rows = Screen_Rows(r.Output);
    for (const std::string& text : c.screen) EXPECT_TRUE(Has_Row_Containing(rows, text)) << text << "\n" << r.Output;
    // Keeps the rows of the first case that printed any (the 6128 one when it does) for the check
    // after the loop.
    if (first_rows.empty()) first_rows = rows;
  }
  // The 42 stands on its own row, under the command that printed it.
  bool answered = false;
  // Starts at 1 so each row is compared with the one above; rows ["Ready", "print 6*7", " 42"]
  // match at i = 2.
  for (size_t i = 1; i < first_rows.size(); ++i) {
    answered = answered || (first_rows[i - 1] == "print 6*7" && first_rows[i] == " 42");
  }
  EXPECT_TRUE(answered);
}

TEST(CpcRunShipped, StillWantsARomWhereNoneIsShipped) {
  // None of these models has a shipped ROM, so each must be refused before any frame runs; no
  // "frames=" in the output shows nothing ran.
  for (const char* model : {"464", "664", "gx4000"}) {
    SCOPED_TRACE(model);
    const RunResult r = Run_Tool({"--model", model, "--frames", "2", "--screen-text"});
    EXPECT_EQ(r.Exit_Code, 1) << r.Output;
    EXPECT_NE(r.Output.find("--lower FILE (or, on a Plus, --cpr FILE) is required"), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find("frames="), std::string::npos) << "nothing ran: " << r.Output;
  }
}

// Three pages of the cartridge at 0, 1 and 3: the core finds each where it was put and
// the missing page 2 reads as unloaded.
TEST(MakeCpr, PagesGoWhereTheyAreAsked) {
  Scratch scratch;
  std::vector<std::vector<uint8_t>> images;
  // Each page gets its own seed, so byte i differs between pages (seed plus 13 times i, modulo
  // 256), and a page put in the wrong place fails the compare.
  for (uint8_t seed : {11, 22, 33}) {
    std::vector<uint8_t> image(16384);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(seed + i * 13);
    images.push_back(image);
  }
  const std::string out = scratch.Path("made.cpr");
  // Page 3 comes first on the command line, so placement must follow the number before '=', not
  // the order of the arguments.
  const RunResult r = Run_Program(CPC_MAKE_CPR_PATH, {out, "3=" + scratch.Write("c.rom", images[2]),
                                                      "0=" + scratch.Write("a.rom", images[0]),
                                                      "1=" + scratch.Write("b.rom", images[1])});
  ASSERT_EQ(r.Exit_Code, 0) << r.Output;
  const std::vector<uint8_t> file = testsupport::Read_File(out);
  // 12 bytes of RIFF header, 8 more, then per page an 8-byte chunk header and 16384 bytes: 20 + 3
  // × 16392 = 49196.
  ASSERT_EQ(file.size(), 12u + 8u + 3u * (8u + 16384u));
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  // The RIFF size field, read little-endian, counts everything after its own eight bytes.
  EXPECT_EQ(file[4] | (file[5] << 8) | (file[6] << 16) | (file[7] << 24), static_cast<int>(file.size() - 8));
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "AMS!");

  ASSERT_TRUE(Core_File_Load_CPR_Cartridge(file.data(), static_cast<uint32_t>(file.size()), 1));
  CartridgeInfo info{};
  Core_File_Get_Cartridge_Info(&info);
  // Four pages: the highest given is 3, and the absent 2 is still counted.
  EXPECT_EQ(info.Page_Count, 4u);
  const int pages[] = {0, 1, 3};
  for (int k = 0; k < 3; ++k) {
    ASSERT_NE(info.Pages[pages[k]], nullptr);
    EXPECT_EQ(std::memcmp(info.Pages[pages[k]], images[k].data(), 16384), 0) << "page " << pages[k];
  }
  EXPECT_EQ(info.Pages[2], nullptr);
  Core_File_Unload_Cartridge();
}

TEST(MakeCpr, BadPagesAndArgumentsWriteNothing) {
  Scratch scratch;
  const std::string page = scratch.Write("page.rom", std::vector<uint8_t>(16384, 0x5A));
  const std::string short_page = scratch.Write("short.rom", std::vector<uint8_t>(16383, 0x5A));
  const std::string out = scratch.Path("out.cpr");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string says;
  };
  // Exit 2 where a file cannot be read, has the wrong size or cannot be written; exit 1 for a
  // malformed page number, a repeated page or no page at all.
  const Case cases[] = {
      {{out, "0=" + short_page}, 2, "holds 16383 bytes, not 16384"},
      {{out, "0=" + page, "1=" + scratch.Path("absent.rom")}, 2, "cannot read"},
      {{out, "32=" + page}, 1, "page N in 0..31"},
      {{out, "0=" + page, "0=" + page}, 1, "given once"},
      {{out, "x=" + page}, 1, "page N in 0..31"},
      {{out, page}, 1, "page N in 0..31"},
      {{out}, 1, "usage"},
      {{scratch.Path("no/such/folder.cpr"), "0=" + page}, 2, "cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult r = Run_Program(CPC_MAKE_CPR_PATH, c.args);
    EXPECT_EQ(r.Exit_Code, c.exit_code) << r.Output;
    EXPECT_NE(r.Output.find(c.says), std::string::npos) << r.Output;
    // All cases share out, so checking after each shows no failing run leaves the file or its .tmp
    // behind.
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
  }
}

}  // namespace
