// A 6128 on the ASIC's CRTC, as a script's crtc_select 3 leaves it, is a 6128: its
// configuration starts it as one, at its own BASIC prompt; its disc ROM catalogues a
// disk, its cassette deck saves and loads a program, and a snapshot of it loads back as
// a 6128 on CRTC 3.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/snapshot_save.h"
#include "app/machine/window_services.h"
#include "app/media/media.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "app/ui/toolbar.h"
#include "core/Core.h"
#include "host/headless/headless.h"
#include "tests/app/typing_fixture.h"
#include "tests/support/testdata.h"

namespace {

namespace fs = std::filesystem;
using apptest::Write_Bytes;
using apptest::Write_Text;

class CrtcThreeOnClassic : public apptest::Machine_Test {
 protected:
  bool Type(const std::string& text, uint32_t with_return = 1) {
    return On_Worker([text, with_return] { Emu_Type_Text(text, 0, 0, with_return); }) && Workers_Done();
  }
  // A row reading `row` below the row `after`.
  bool Row_After(const std::string& after, const std::string& row) {
    bool seen = false;
    for (const std::string& r : Screen_Rows()) {
      const auto first = r.find_first_not_of(' ');
      const std::string text = first == std::string::npos ? "" : r.substr(first);
      if (text.find(after) != std::string::npos) seen = true;
      if (seen && text == row) return true;
    }
    return false;
  }
  void Button(int command) { host::headless::Toolbar_Command(App_Main_Window, Main_Toolbar_Id, command); }
  static CoreInitParams In_Force() {
    CoreInitParams p{};
    Core_Read_General_Data(&p);
    return p;
  }
};

TEST_F(CrtcThreeOnClassic, A6128OnTheAsicsCrtcRunsItsDisksTapesAndSnapshots) {
  CPC_REQUIRE_TESTDATA(os, "roms/os6128_en.rom");
  CPC_REQUIRE_TESTDATA(basic, "roms/basic11_en.rom");
  CPC_REQUIRE_TESTDATA(amsdos, "roms/amsdos_plus.rom");
  CPC_REQUIRE_TESTDATA(dsk, "media/test-cat_standard.dsk");
  Write_Text(config_ / "Brantlow_Config.txt",
             "MODELE=2;\nCOUNTRY=0;\nACTIVE_DRIVE=1;\nLANGUAGE=1;\nCRTC_TYPE=3;\nACTIVE_TIMELAPSE=0;\nROM_SYSTEM=" +
                 os.string() + ";\nROM_BASIC=" + basic.string() + ";\nROM_AMSDOS=" + amsdos.string() + ";\n");
  ASSERT_TRUE(Start());
  Sync_Speed_Enabled.store(0);
  EXPECT_EQ(Setting_Modele, 2);
  EXPECT_EQ(Setting_Crtc_Type, 3);
  EXPECT_EQ(In_Force().CRTC_Type, 3);
  EXPECT_EQ(In_Force().Machine_Type, 2);
  ASSERT_TRUE(Screen_Shows("BASIC 1.1")) << Screen();
  ASSERT_TRUE(Until([&] { return Row_After("BASIC 1.1", "Ready"); })) << Screen();

  // The disc ROM in slot 7 catalogues the disk in drive A.
  const fs::path disk = root_ / "cat.dsk";
  fs::copy_file(dsk, disk);
  ASSERT_EQ(File_Load_Disk(0, 1, disk), 1);
  ASSERT_TRUE(Type("CAT"));
  ASSERT_TRUE(Until([&] { return Row_After("177K free", "Ready"); })) << Screen();
  EXPECT_TRUE(Has_Row("TEST-CAT.BAS   1K")) << Screen();

  // The cassette deck: a program saved on a blank tape comes back.
  const fs::path tape = root_ / "TAPE" / "crtc3.wav";
  host::headless::Answer_File_Dialogs({tape});
  ASSERT_TRUE(host::headless::Menu_Command(App_Main_Window, Cmd_Blank_Tape));
  ASSERT_TRUE(Type("|TAPE"));
  ASSERT_TRUE(Type("10 PRINT 4242"));
  ASSERT_TRUE(Type("SAVE\"P\""));
  ASSERT_TRUE(Screen_Shows("Press REC and PLAY then any key:")) << Screen();
  Button(Cmd_Rec);
  Button(Cmd_Play);
  ASSERT_TRUE(Type(" ", 0));
  ASSERT_TRUE(Until([&] { return Row_After("Saving P block 1", "Ready"); })) << Screen();
  Button(Cmd_Stop);
  ASSERT_TRUE(host::headless::Menu_Command(App_Main_Window, Cmd_Eject_Tape));
  ASSERT_EQ(File_Load_Tape(tape), 1);
  ASSERT_TRUE(Type("NEW"));
  ASSERT_TRUE(Type("LOAD\"\""));
  ASSERT_TRUE(Screen_Shows("Press PLAY then any key:")) << Screen();
  Button(Cmd_Play);
  ASSERT_TRUE(Type(" ", 0));
  ASSERT_TRUE(Until([&] { return Row_After("Loading P block 1", "Ready"); })) << Screen();
  Button(Cmd_Stop);
  ASSERT_TRUE(Type("CLS:LIST"));
  ASSERT_TRUE(Until([&] { return Has_Row("10 PRINT 4242"); })) << Screen();

  // A snapshot of it, loaded on the machine put back on CRTC 0, brings the ASIC's CRTC
  // back with the 6128.
  const fs::path snapshot = root_ / "SNA" / "crtc3.sna";
  ASSERT_EQ(Emu_Save_Snapshot(snapshot, 1), 1);
  Emu_With_Machine_Held([] {
    Setting_Crtc_Type = 0;
    Emu_Build_Init_Params();
    Core_Initialize_General_Data(&Core_Init_Params);
  });
  ASSERT_EQ(In_Force().CRTC_Type, 0);
  ASSERT_EQ(File_Load_Snapshot(1, snapshot), 1);
  Window_Emu.emu_start();
  EXPECT_EQ(Setting_Modele, 2);
  EXPECT_EQ(Setting_Crtc_Type, 3);
  EXPECT_EQ(In_Force().CRTC_Type, 3);
  EXPECT_EQ(In_Force().Machine_Type, 2);
  ASSERT_TRUE(Type("CLS:RUN"));
  EXPECT_TRUE(Until([&] { return Has_Row("4242"); })) << Screen();
}

}  // namespace
