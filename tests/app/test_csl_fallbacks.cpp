// Script lines whose argument is odd, but to which their command gives a meaning: each is
// carried out with that meaning (a default, a piece passed over, the argument ignored),
// one ordinary console line names the line and says what was odd, and the script goes on
// to its end with no fault counted (cpc-csl exits with 0 for it).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/media/media.h"
#include "app/media/rom_select.h"
#include "app/script/csl_runner.h"
#include "core/Core.h"
#include "tests/app/csl_fixture.h"
#include "tests/support/blank_dsk.h"
#include "tests/support/testdata.h"

namespace {

namespace fs = std::filesystem;
using apptest::Key_Observer;
using apptest::Write_Bytes;

class CslFallbacks : public apptest::Csl_Test {
 protected:
  struct Row {
    std::string lines;  // after the version line
    std::string odd;    // what the console says of the odd line, after its place ("" when none is odd)
    std::function<bool()> effect;
    std::function<void()> before = [] {};
    size_t from_end = 0;  // the odd line's place among the lines, from the last (0)
  };
  // Runs each row as a script of its own: carried out, said, and no fault.
  void Run_Rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.lines);
      row.before();
      Clear_Log();
      const size_t boxes = Box_Texts().size();
      const fs::path script = Script("odd", "csl_version 1.0\n" + row.lines + "\nrom_dir 'after/'\n");
      ASSERT_TRUE(Run_Script(script, 60000)) << Log();
      EXPECT_EQ(CSL_Last_Script_Result.load(), 1) << Log();
      EXPECT_EQ(CSL_Last_Script_Faults.load(), 0) << Log();
      EXPECT_EQ(Box_Texts().size(), boxes) << (Box_Texts().empty() ? "" : Box_Texts().back());
      // The script went on to its last line.
      EXPECT_TRUE(Logged(">> CSL : ROM_DIR \r\n")) << Log();
      const size_t line = 2 + static_cast<size_t>(std::count(row.lines.begin(), row.lines.end(), '\n')) - row.from_end;
      const std::string place = ">> CSL : " + script.string() + " ligne ";
      if (row.odd.empty()) {
        EXPECT_FALSE(Logged(place)) << Log();
      } else {
        EXPECT_TRUE(Logged(place + std::to_string(line) + " : " + row.odd + "\r\n")) << Log();
      }
      EXPECT_TRUE(row.effect()) << Log() << Screen();
    }
  }
  static CoreInitParams In_Force() {
    CoreInitParams p{};
    Core_Read_General_Data(&p);
    return p;
  }
  static std::vector<uint8_t> Matrix() {
    uint8_t m[16];
    Core_Key_Direct_Read(m, nullptr);
    return {m, m + 16};
  }
  static std::vector<uint8_t> Rows(std::vector<uint8_t> first) {
    first.resize(16, 0xFF);
    return first;
  }
  static bool Ends_With(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  }
};

TEST_F(CslFallbacks, EachOddArgumentIsCarriedOutAsItsCommandMeansIt) {
  CPC_REQUIRE_TESTDATA(amsdos, "roms/amsdos_plus.rom");
  if (!Write_6128_Config()) GTEST_SKIP() << "test data missing: roms/os6128_en.rom, basic11_en.rom";
  // With its disc ROM: the catalogue runs the drive's motor.
  ASSERT_TRUE(Start_6128({}, "ROM_AMSDOS=" + amsdos.string() + ";\n"));
  ASSERT_TRUE(Screen_Shows("Ready")) << Screen();
  const fs::path media = root_ / "media";
  for (const char* name : {"one.dsk", "two.dsk", "three.dsk", "cat.dsk"}) Write_Bytes(media / name, testsupport::Blank_Data_Dsk());
  // The model's own ROMs, which selecting the model again loads.
  Write_Bytes(Path_ROM_Folder / Rom_File_Names.os_6128[0], testsupport::Read_File(testsupport::TestData_Path("roms/os6128_en.rom")));
  Write_Bytes(Path_ROM_Folder / Rom_File_Names.basic_6128[0], testsupport::Read_File(testsupport::TestData_Path("roms/basic11_en.rom")));
  Write_Bytes(Path_ROM_Folder / Rom_File_Names.amsdos, testsupport::Read_File(amsdos));
  // A ROM the upper kind would have loaded.
  Write_Bytes(Path_ROM_Folder / "a.rom", std::vector<uint8_t>(16384, 0xC9));
  const std::string disks = "disk_dir '" + media.string() + "/'\n";
  Key_Observer observer;
  const std::vector<Row> rows = {
      // Anything but soft is the hard reset; soft in any case is the soft one.
      {"reset foo", "reset : 'foo' n'est ni soft ni hard : reset hard",
       [this] { return Logged(">> CSL : Hard reset\r\n") && !Logged("Soft reset"); }},
      {"reset", "", [this] { return Logged(">> CSL : Hard reset\r\n"); }},
      {"reset SoFt", "", [this] { return Logged(">> CSL : Soft reset\r\n") && !Logged("Hard reset"); }},
      // A word is CRTC 1, version 0.
      {"crtc_select 2\ncrtc_select x", "crtc_select : 'x' n'est pas un CRTC connu : CRTC 1",
       [] { return Setting_Crtc_Type == 1 && Setting_Crtc_Version == 0 && In_Force().CRTC_Type == 1 && In_Force().CRTC_Version == 0; }},
      // Another drive letter: the previous disk_insert's drive, A in a fresh script.
      {disks + "disk_insert x 'one.dsk'", "disk_insert : lecteur 'x' inconnu : lecteur A, celui du disk_insert précédent",
       [] { return Ends_With(Drive_File_Path[0], "one.dsk") && Drive_File_Path[1].empty(); }},
      {disks + "disk_insert b 'two.dsk'\ndisk_insert x 'three.dsk'",
       "disk_insert : lecteur 'x' inconnu : lecteur B, celui du disk_insert précédent",
       [] { return Ends_With(Drive_File_Path[1], "three.dsk") && Ends_With(Drive_File_Path[0], "one.dsk"); }},
      // A count that is no number is 1: the catalogue turns the motor on and off once.
      {disks + "disk_insert 'cat.dsk'\nkey_delay 40000 40000 40000\nkey_output 'cat\\(RET)'\nwait_driveonoff x",
       "wait_driveonoff : 'x' n'est pas un nombre : 1 fois",
       [this] { return Screen().find("178K free") != std::string::npos && Core_Disk_Get_FDC_State(0) == 1; }},
      // A wait without a number neither waits nor says it waits.
      {"wait x", "wait : 'x' n'est pas un nombre : pas d'attente", [this] { return !Logged(">> CSL : Wait"); }},
      // A delay that is no number keeps its default: the key is held 100000 µs.
      {"key_delay x 30000 30000\nkey_output 'q'", "key_delay : 'x' n'est pas un nombre : 100000 µs",
       [&observer] {
         const std::vector<Key_Observer::Press> presses = observer.Stop();
         return presses.size() == 1 && presses[0].Held() >= 90000 && presses[0].Held() <= 140000;
       },
       [&observer] { observer.Start(); }, 1},
      // A backslash that starts no key token is typed as it stands.
      {"key_delay 40000 40000 40000\nkey_output 'cls\\(RET)print \"a\\(XY)b\"\\(RET)'",
       "key_output : '\\(XY)' n'est pas une touche de la table : tapé caractère par caractère",
       [this] { return Has_Row("a\\(XY)b"); }},
      // Pieces that are no number take no row; a row is a number's low 8 bits.
      {"keyboard_write 255,x,254", "keyboard_write : 'x' passé", [] { return Matrix() == Rows({255, 254}); }},
      {"keyboard_write 255,,254", "keyboard_write : ',254' passé", [] { return Matrix() == Rows({255}); }},
      {"keyboard_write 510,1", "keyboard_write : 510 lu 254", [] { return Matrix() == Rows({254, 1}); }},
      {"keyboard_write", "keyboard_write : sans valeur : toutes les touches relâchées", [] { return Matrix() == Rows({}); }},
      // Past the table the extension stays and the settings are still applied; no number
      // does nothing more.
      {"memory_exp 7", "memory_exp : 7 n'est pas une extension (0 à 4) : extension inchangée",
       [] { return Setting_Extension_Memory == 7 && In_Force().Extension_Memory == 7; },
       [] { Setting_Extension_Memory = 7; }},
      {"memory_exp x", "memory_exp : 'x' n'est pas un nombre : rien de fait",
       [] { return Setting_Extension_Memory == 4 && In_Force().Extension_Memory == 7; },
       [] { Setting_Extension_Memory = 4; }},
      {"memory_exp 65536", "memory_exp : 65536 lu sur 16 bits : 0",
       [] { return Setting_Extension_Memory == 2 && In_Force().Extension_Memory == 2; }},
      // No number: the model in force is selected again, the settings applied.
      {"cpc_model x", "cpc_model : 'x' n'est pas un nombre : modèle inchangé",
       [this] { return Logged(">> CSL : Select CPC\r\n") && Setting_Modele == 2 && In_Force().Machine_Type == 2 && In_Force().Extension_Memory == 4; },
       [] { Setting_Extension_Memory = 4; }},
      // Another word than vsync: the picture and the snapshot are taken at once.
      {"screenshot_name 'odd'\nscreenshot now", "screenshot : argument 'now' ignoré (vsync seul attend la synchro)",
       [] { return fs::exists(Path_Screen_Folder / "odd.bmp"); }},
      {"snapshot_name 'odd'\nsnapshot now", "snapshot : argument 'now' ignoré (vsync seul attend la synchro)",
       [] { return fs::exists(Path_SNA_Folder / "odd.sna"); }},
      // Another kind than u, l or c loads nothing.
      {"rom_config z 1 'a.rom'", "rom_config : type 'z' inconnu (u, l ou c) : rien de fait",
       [] {
         CoreParamOut out{};
         Core_Get_Param_OUT(&out);
         return out.Upper_ROM_Loaded[1] == 0 && Setting_External_Rom[1].empty();
       }},
  };
  Run_Rows(rows);
}

TEST_F(CslFallbacks, TheTapeKeysPassOverAnArgument) {
  CPC_REQUIRE_TESTDATA(cdt, "media/kfguns.cdt");
  CSL_REQUIRE_6128();
  Write_Bytes(Path_Tape_Folder / "game.cdt", testsupport::Read_File(cdt));
  uint16_t position = 0, length = 0;
  char16_t counter[13] = {};
  const auto head = [&] {
    Core_Tape_Info_Counter(&position, &length, counter);
    return position;
  };
  const std::vector<Row> rows = {
      {"tape_insert 'game.cdt'\ntape_play now", "tape_play : argument 'now' ignoré", [] { return Tape_Play_State == 1; }},
      // The firmware's loader runs the motor: the tape moves until it is stopped.
      {"key_delay 40000 40000 40000\nkey_output '|tape\\(RET)run\"\\(RET)\\(RET)'\nwait 4000000\ntape_stop now",
       "tape_stop : argument 'now' ignoré", [&] { return Tape_Play_State == 0 && head() >= 2; }},
      // STOP on a stopped deck latches it, and rewinding then winds back at once.
      {"tape_stop x\ntape_rewind x", "tape_rewind : argument 'x' ignoré",
       [&] { return Tape_Stop_State == 1 && head() == 0; }},
  };
  Run_Rows(rows);
}

}  // namespace
