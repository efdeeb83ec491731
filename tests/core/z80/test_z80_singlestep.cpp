// Runs the single-instruction case files (gzip JSON: initial state, final state, the
// bus per T-state, the port accesses) against the bare processor. The folder comes from
// Z80_SINGLESTEP_DIR, else the test data's z80/singlestep; any file of that format is
// taken and sorted into its prefix group by its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/core/z80/bare_z80.h"
#include "tests/core/z80/mini_json.h"
#include "tests/support/testdata.h"

#ifdef CPC_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using minijson::Value;
using z80test::BareZ80;

// Where this processor and the cases differ by design. Each entry names the case file
// (its instruction bytes), the field not compared and why; everything else is compared.
struct Deviation {
  const char* file;
  const char* field;
  const char* reason;
};
// Matching is by exact file name and field name. For example, file "dd 37" with field "f" is
// skipped, while "dd 37" with "a" is still compared.
const Deviation Deviations[] = {
    {"76", "pc",
     "HALT keeps PC on its own opcode and refetches it every 4 T-states; PC steps past it "
     "only when an interrupt is accepted"},
    {"dd 76", "pc", "HALT behind a prefix without effect: as 76"},
    {"fd 76", "pc", "HALT behind a prefix without effect: as 76"},
    {"f3", "ei",
     "DI sets the same one-instruction hold-off as EI; with IFF1 cleared it cannot change "
     "what is accepted"},
    {"dd f3", "ei", "DI behind a prefix without effect: as f3"},
    {"fd f3", "ei", "DI behind a prefix without effect: as f3"},
    // A prefix byte is a unit of its own that leaves F unmarked, so SCF and CCF behind DD
    // or FD take bits 3 and 5 from A OR F; the cases carry the mark across the prefix.
    {"dd 37", "f", "SCF behind DD: the prefix clears the flags-changed mark"},
    {"dd 37", "q", "SCF behind DD: the prefix clears the flags-changed mark"},
    {"dd 3f", "f", "CCF behind DD: the prefix clears the flags-changed mark"},
    {"dd 3f", "q", "CCF behind DD: the prefix clears the flags-changed mark"},
    {"fd 37", "f", "SCF behind FD: the prefix clears the flags-changed mark"},
    {"fd 37", "q", "SCF behind FD: the prefix clears the flags-changed mark"},
    {"fd 3f", "f", "CCF behind FD: the prefix clears the flags-changed mark"},
    {"fd 3f", "q", "CCF behind FD: the prefix clears the flags-changed mark"},
};

// Linear scan of Deviations. A field not listed for that exact file is always compared.
bool Deviates(const std::string& file, const char* field) {
  for (const Deviation& d : Deviations) {
    if (file == d.file && std::string(field) == d.field) return true;
  }
  return false;
}

// The environment variable wins whenever it is set, even if it points to a folder that does not
// exist. Run_Group then skips.
std::filesystem::path Case_Folder() {
  if (const char* env = std::getenv("Z80_SINGLESTEP_DIR")) return env;
  return testsupport::TestData_Path("z80/singlestep");
}

// Decompresses the whole file in 64 KiB chunks. It returns an empty string if the file cannot be
// opened or if zlib is absent, and Run_Group treats empty text as unreadable.
std::string Read_Gzip(const std::filesystem::path& path) {
  std::string out;
#ifdef CPC_HAVE_ZLIB
  gzFile f = gzopen(path.string().c_str(), "rb");
  if (!f) return out;
  char buffer[1 << 16];
  int n;
  while ((n = gzread(f, buffer, sizeof(buffer))) > 0) out.append(buffer, static_cast<size_t>(n));
  gzclose(f);
#else
  (void)path;
#endif
  return out;
}

// The case file's name without ".json" / ".json.gz": its instruction bytes.
std::string Case_Name(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  // ".gz" is stripped before ".json", so "dd 76.json.gz" becomes "dd 76" and "ed 44.json" becomes
  // "ed 44". A name no longer than the extension is left whole.
  for (const char* ext : {".gz", ".json"}) {
    const std::string e(ext);
    if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) {
      name.resize(name.size() - e.size());
    }
  }
  return name;
}

// "dd cb" and "fd cb" are tested before "dd" and "fd", so the indexed bit sets get their own
// groups. Each prefix needs a following space, so "dd 21" is "dd" and "76" is "plain".
std::string Group_Of(const std::string& name) {
  if (name.rfind("dd cb", 0) == 0) return "ddcb";
  if (name.rfind("fd cb", 0) == 0) return "fdcb";
  for (const char* p : {"cb", "ed", "dd", "fd"}) {
    if (name.rfind(std::string(p) + " ", 0) == 0) return p;
  }
  return "plain";
}

// Any regular file whose name contains ".json" is a candidate. The result is sorted so the files
// run in a stable order from one run to the next.
std::vector<std::filesystem::path> Files_Of_Group(const std::string& group) {
  std::vector<std::filesystem::path> files;
  const auto folder = Case_Folder();
  if (!std::filesystem::is_directory(folder)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string fname = entry.path().filename().string();
    const bool json = fname.find(".json") != std::string::npos;
    if (!entry.is_regular_file() || !json) continue;
    if (Group_Of(Case_Name(entry.path())) == group) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Copies one JSON state into the processor and memory. u8 and u16 truncate the JSON integers to
// register width.
void Set_State(BareZ80& z, const Value& s) {
  Z80State& c = z.cpu;
  auto u8 = [&](const char* k) { return static_cast<uint8_t>(s[k].Int()); };
  auto u16 = [&](const char* k) { return static_cast<uint16_t>(s[k].Int()); };
  c.Main_Registers[Z80_Reg_A] = u8("a");
  c.Main_Registers[Z80_Reg_F] = u8("f");
  c.Main_Registers[Z80_Reg_B] = u8("b");
  c.Main_Registers[Z80_Reg_C] = u8("c");
  c.Main_Registers[Z80_Reg_D] = u8("d");
  c.Main_Registers[Z80_Reg_E] = u8("e");
  c.Main_Registers[Z80_Reg_H] = u8("h");
  c.Main_Registers[Z80_Reg_L] = u8("l");
  // The shadow pairs arrive as 16-bit words and are split into high and low bytes, so "af_" =
  // 0x12F0 puts 0x12 in shadow A and 0xF0 in shadow F.
  auto shadow = [&](const char* k, uint8_t hi, uint8_t lo) {
    const uint16_t v = u16(k);
    c.Shadow_Registers[hi] = static_cast<uint8_t>(v >> 8);
    c.Shadow_Registers[lo] = static_cast<uint8_t>(v);
  };
  shadow("af_", Z80_Reg_A, Z80_Reg_F);
  shadow("bc_", Z80_Reg_B, Z80_Reg_C);
  shadow("de_", Z80_Reg_D, Z80_Reg_E);
  shadow("hl_", Z80_Reg_H, Z80_Reg_L);
  c.I = u8("i");
  c.R = u8("r");
  c.IX = u16("ix");
  c.IY = u16("iy");
  c.SP = u16("sp");
  c.PC = u16("pc");
  c.MEMPTR = u16("wz");
  c.IFF1 = u8("iff1");
  c.IFF2 = u8("iff2");
  c.IM = u8("im");
  c.EI_DI_Block = u8("ei");
  // q is F when the previous instruction wrote the flags, else 0.
  c.Flags_Changed_Previous = c.Flags_Changed_Current = s["q"].Int() != 0;
  // Each ram cell is an [address, value] pair. The address is truncated to 16 bits.
  for (const Value& cell : s["ram"].items) {
    z.ram[static_cast<uint16_t>(cell.items[0].Int())] = static_cast<uint8_t>(cell.items[1].Int());
  }
}

// Signals active in a T-state, as the case files write them: r, w, m (not refresh), i.
std::string Active_Set(const z80test::HalfRecord& a, const z80test::HalfRecord& b) {
  std::string s = "----";
  for (const auto* h : {&a, &b}) {
    if (h->rd == 0) s[0] = 'r';
    if (h->wr == 0) s[1] = 'w';
    if (h->mreq == 0 && h->rfsh == 1) s[2] = 'm';
    if (h->iorq == 0) s[3] = 'i';
  }
  return s;
}

// Runs one case; returns an empty text when it passes, else what differs.
std::string Run_Case(const std::string& file, const Value& test) {
  std::ostringstream err;
  BareZ80 z;
  Set_State(z, test["initial"]);
  // Only read accesses queue values; they are queued in file order for the processor's port reads
  // to consume.
  if (const Value* ports = test.Find("ports")) {
    for (const Value& p : ports->items) {
      if (p.items[2].text == "r") z.port_values.push_back(static_cast<uint8_t>(p.items[1].Int()));
    }
  }
  z.record = true;
  // The trace holds two records per T-state, high half first. This is why later code reads
  // trace[2k] and trace[2k+1].
  const int tstates = z.Step_Instruction(2000);

  const Value& fin = test["final"];
  const Z80State& c = z.cpu;
  // A mismatch is reported unless that file and field are listed in Deviations. Every difference
  // is gathered into one text.
  auto check = [&](const char* field, int got, int64_t want) {
    if (got != want && !Deviates(file, field)) err << field << " " << got << " want " << want << "; ";
  };
  auto pair = [](const uint8_t* r, uint8_t hi, uint8_t lo) { return (r[hi] << 8) | r[lo]; };
  check("a", c.Main_Registers[Z80_Reg_A], fin["a"].Int());
  check("f", c.Main_Registers[Z80_Reg_F], fin["f"].Int());
  check("b", c.Main_Registers[Z80_Reg_B], fin["b"].Int());
  check("c", c.Main_Registers[Z80_Reg_C], fin["c"].Int());
  check("d", c.Main_Registers[Z80_Reg_D], fin["d"].Int());
  check("e", c.Main_Registers[Z80_Reg_E], fin["e"].Int());
  check("h", c.Main_Registers[Z80_Reg_H], fin["h"].Int());
  check("l", c.Main_Registers[Z80_Reg_L], fin["l"].Int());
  check("af_", pair(c.Shadow_Registers, Z80_Reg_A, Z80_Reg_F), fin["af_"].Int());
  check("bc_", pair(c.Shadow_Registers, Z80_Reg_B, Z80_Reg_C), fin["bc_"].Int());
  check("de_", pair(c.Shadow_Registers, Z80_Reg_D, Z80_Reg_E), fin["de_"].Int());
  check("hl_", pair(c.Shadow_Registers, Z80_Reg_H, Z80_Reg_L), fin["hl_"].Int());
  check("i", c.I, fin["i"].Int());
  check("r", c.R, fin["r"].Int());
  check("ix", c.IX, fin["ix"].Int());
  check("iy", c.IY, fin["iy"].Int());
  check("sp", c.SP, fin["sp"].Int());
  check("pc", c.PC, fin["pc"].Int());
  check("wz", c.MEMPTR, fin["wz"].Int());
  check("iff1", c.IFF1, fin["iff1"].Int());
  check("iff2", c.IFF2, fin["iff2"].Int());
  check("im", c.IM, fin["im"].Int());
  check("ei", static_cast<int>(c.EI_DI_Block), fin["ei"].Int());
  // q is rebuilt the way the case files define it: F if this instruction marked the flags as
  // changed, else 0.
  check("q", c.Flags_Changed_Current ? c.Main_Registers[Z80_Reg_F] : 0, fin["q"].Int());
  for (const Value& cell : fin["ram"].items) {
    const auto address = static_cast<uint16_t>(cell.items[0].Int());
    if (z.ram[address] != cell.items[1].Int() && !Deviates(file, "ram")) {
      err << "ram[" << address << "] " << int(z.ram[address]) << " want " << cell.items[1].Int() << "; ";
    }
  }

  const auto& cycles = test["cycles"].items;
  // Returns early on a T-state count mismatch, because the bus comparison below indexes both our
  // trace and the case's cycles by T-state.
  if (tstates != static_cast<int>(cycles.size()) && !Deviates(file, "cycles")) {
    err << "T-states " << tstates << " want " << cycles.size() << "; ";
    return err.str();
  }
  if (!Deviates(file, "bus")) {
    // Our bus cycles: runs of T-states in which /RD or /WR is active.
    std::vector<std::string> sets(static_cast<size_t>(tstates));
    // Consecutive T-states with /RD or /WR active share one run number. For example, a fetch
    // active in T1 to T3, followed by a quiet refresh T4, gives run 0 for T1 to T3. The next
    // access then starts run 1.
    std::vector<int> run(static_cast<size_t>(tstates), -1);
    int runs = 0;
    for (int k = 0; k < tstates; ++k) {
      sets[k] = Active_Set(z.trace[2 * k], z.trace[2 * k + 1]);
      if (sets[k][0] != '-' || sets[k][1] != '-') {
        run[k] = (k > 0 && run[k - 1] >= 0) ? run[k - 1] : runs++;
      }
    }
    int matched = 0;
    int last_run = -1;
    for (int k = 0; k < tstates; ++k) {
      const auto& cell = cycles[k].items;
      const std::string want = cell[2].text;
      const auto& hi = z.trace[2 * k];
      const auto& lo = z.trace[2 * k + 1];
      if (want != "----") {
        // A case T-state with activity must fall in one of our runs, with the same letters, and in
        // a run not already matched. The final check matched == runs then requires exactly one
        // case T-state per run.
        if (run[k] < 0 || run[k] == last_run || sets[k] != want) {
          err << "T" << k + 1 << " pins " << sets[k] << " want " << want << "; ";
        } else {
          last_run = run[k];
          ++matched;
        }
        // The address is compared only on the high half of the T-state.
        if (hi.address != cell[0].Int()) err << "T" << k + 1 << " address " << hi.address << " want " << cell[0].Int() << "; ";
      }
      // A null data cell is not checked. Otherwise either half may carry the expected byte.
      if (!cell[1].Is_Null() && hi.data != cell[1].Int() && lo.data != cell[1].Int()) {
        err << "T" << k + 1 << " data " << int(hi.data) << " want " << cell[1].Int() << "; ";
      }
    }
    if (matched != runs) err << runs << " bus cycles, " << matched << " in the case; ";
  }
  if (const Value* ports = test.Find("ports")) {
    // Port accesses are compared in order: port, value, and direction, where "w" means write.
    if (ports->items.size() != z.port_log.size()) {
      err << z.port_log.size() << " port accesses want " << ports->items.size() << "; ";
    } else {
      for (size_t p = 0; p < z.port_log.size(); ++p) {
        const auto& want = ports->items[p].items;
        const auto& got = z.port_log[p];
        if (got.port != want[0].Int() || got.value != want[1].Int() || got.write != (want[2].text == "w")) {
          err << "port access " << p << " " << got.port << "=" << int(got.value) << " want " << want[0].Int()
              << "=" << want[1].Int() << "; ";
        }
      }
    }
  }
  return err.str();
}

void Run_Group(const std::string& group) {
  const auto folder = Case_Folder();
  // GTEST_SKIP returns from Run_Group, so nothing after it runs when the folder is missing or zlib
  // is absent.
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "case folder missing: " << folder.string();
#ifndef CPC_HAVE_ZLIB
  GTEST_SKIP() << "built without zlib";
#endif
  const auto files = Files_Of_Group(group);
  ASSERT_FALSE(files.empty()) << "no " << group << " case file in " << folder.string();
  size_t cases = 0;
  size_t failures = 0;
  for (const auto& path : files) {
    const std::string name = Case_Name(path);
    // Files ending in ".gz" are decompressed; any other ".json" file is read as raw bytes.
    const std::string text = path.extension() == ".gz" ? Read_Gzip(path) : [&] {
      const auto bytes = testsupport::Read_File(path);
      return std::string(bytes.begin(), bytes.end());
    }();
    ASSERT_FALSE(text.empty()) << "cannot read " << path.string();
    const Value all = minijson::Parse(text);
    int file_failures = 0;
    for (const Value& test : all.items) {
      ++cases;
      const std::string diff = Run_Case(name, test);
      if (!diff.empty()) {
        ++failures;
        // A couple of cases per file show the fault; the count says how far it goes.
        if (++file_failures <= 2) ADD_FAILURE() << test["name"].text << ": " << diff;
      }
    }
    // Files with more than two failing cases get one extra line with their full count, after the
    // first two detailed failures.
    if (file_failures > 2) ADD_FAILURE() << name << ": " << file_failures << " failing cases in all";
  }
  // Every failing case of the group counts here, including the ones not printed in detail.
  EXPECT_EQ(failures, 0u) << "of " << cases << " cases in " << files.size() << " files";
  std::cout << "[ cases    ] " << group << ": " << cases << " cases in " << files.size() << " files\n";
}

}  // namespace

// One test per group, so each prefix set passes, fails or skips on its own.
TEST(Z80SingleStep, Unprefixed) { Run_Group("plain"); }
TEST(Z80SingleStep, CB) { Run_Group("cb"); }
TEST(Z80SingleStep, ED) { Run_Group("ed"); }
TEST(Z80SingleStep, DD) { Run_Group("dd"); }
TEST(Z80SingleStep, FD) { Run_Group("fd"); }
TEST(Z80SingleStep, DDCB) { Run_Group("ddcb"); }
TEST(Z80SingleStep, FDCB) { Run_Group("fdcb"); }
