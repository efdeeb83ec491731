// A file that is plainly of another kind the program reads (a disk image, a snapshot, a
// cartridge, a tape, a WAV) given where a ROM is wanted is refused with its kind named,
// on the console and in a box, through every way a ROM comes in: the desktop's loaders,
// the configuration's ROM keys, the command line, the control panel's slots and a
// script's rom_config; every ROM the machine held stays as it was. Any other file keeps
// the ROM rule: a 32 KB file gives its first 16 KB, a 16,512-byte one the 16 KB after its
// AMSDOS header.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/config/folders.h"
#include "app/debug/rom_slots.h"
#include "app/media/config_load.h"
#include "app/media/media.h"
#include "app/script/csl_runner.h"
#include "app/ui/cmdline.h"
#include "core/Core.h"
#include "core/chips/memory.h"
#include "tests/app/app_fixture.h"
#include "tests/support/other_kinds.h"

namespace {

namespace fs = std::filesystem;
using apptest::Rom_Image;
using apptest::Write_Bytes;
using apptest::Write_Text;
using Bytes = std::vector<uint8_t>;

// Every way a ROM comes in, and where what it took shows.
struct Way {
  const char* name;
  bool panel_slot;  // takes no file longer than a ROM but one with a header
  std::function<void(const fs::path&)> load;
  std::function<const uint8_t*()> image;
};

class RomOfAnotherKind : public apptest::App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    // The ROMs the machine holds before each try, and files holding the same bytes for
    // the configuration's other keys.
    system_ = Rom_Image(0x10);
    basic_ = Rom_Image(0x30);
    amsdos_ = Rom_Image(0x50);
    upper_ = Rom_Image(0x70);
    Write_Bytes(Path_ROM_Folder / "system.rom", system_);
    Write_Bytes(Path_ROM_Folder / "basic.rom", basic_);
    Write_Bytes(Path_ROM_Folder / "amsdos.rom", amsdos_);
  }
  // The ROMs as they were before each try: buffers, flags and the core's sockets.
  void Put_Known_Roms() {
    std::memcpy(Rom_System_Buffer, system_.data(), 16384);
    std::memcpy(Rom_Basic_Buffer, basic_.data(), 16384);
    Rom_System_Loaded = Rom_Basic_Loaded = 1;
    Core_Load_ROM(Rom_System_Buffer, Rom_Basic_Buffer);
    Core_Load_EXT_ROM(amsdos_.data(), 7);
    Core_Load_EXT_ROM(upper_.data(), 5);
  }
  void Expect_Roms_As_They_Were() {
    EXPECT_EQ(std::memcmp(Rom_System_Buffer, system_.data(), 16384), 0) << "system ROM buffer";
    EXPECT_EQ(std::memcmp(Rom_Basic_Buffer, basic_.data(), 16384), 0) << "BASIC ROM buffer";
    EXPECT_EQ(Rom_System_Loaded, 1u);
    EXPECT_EQ(Rom_Basic_Loaded, 1u);
    EXPECT_EQ(std::memcmp(EmulatedMemory.Lower_ROM, system_.data(), 16384), 0) << "lower ROM";
    EXPECT_EQ(std::memcmp(EmulatedMemory.Upper_ROM[0], basic_.data(), 16384), 0) << "slot 0";
    EXPECT_EQ(std::memcmp(EmulatedMemory.Upper_ROM[7], amsdos_.data(), 16384), 0) << "slot 7";
    EXPECT_EQ(std::memcmp(EmulatedMemory.Upper_ROM[5], upper_.data(), 16384), 0) << "slot 5";
    EXPECT_EQ(EmulatedMemory.ROM_Slot_Loaded[5], 1u);
  }
  // A configuration whose key `key` names `rom`, the others the ROMs the machine holds.
  void Read_Configuration(const std::string& key, const fs::path& rom) {
    const auto named = [&](const std::string& k, const std::string& own) {
      return k + "=" + (k.rfind(key, 0) == 0 ? rom.string() : own) + ";\r\n";
    };
    const std::string upper = key == "EXTERNAL_ROM_5" ? "EXTERNAL_ROM_5 =" + rom.string() + ";\r\n" : "";
    Write_Text(root_ / "Brantlow_Config.txt", "MODELE=2;\r\nACTIVE_TIMELAPSE=0;\r\n" + named("ROM_SYSTEM", "system.rom") +
                                                  named("ROM_BASIC", "basic.rom") + named("ROM_AMSDOS", "amsdos.rom") + upper);
    ASSERT_EQ(Config_Read_File(), 1);
  }
  // A script of one rom_config line, run to its end on this thread.
  void Run_Rom_Config(const std::string& line) {
    const fs::path script = Path_CSL_Folder / "rom.csl";
    Write_Text(script, "csl_version 1.0\n" + line + "\n");
    Thread_CSL_Script(script, 0);
  }
  std::vector<Way> Ways() {
    const auto upper_5 = [] { return static_cast<const uint8_t*>(EmulatedMemory.Upper_ROM[5]); };
    return {
        {"system ROM loader", false, [](const fs::path& p) { File_Load_System_ROM(p); },
         [] { return static_cast<const uint8_t*>(Rom_System_Buffer); }},
        {"BASIC ROM loader", false, [](const fs::path& p) { File_Load_Basic_ROM(p); },
         [] { return static_cast<const uint8_t*>(Rom_Basic_Buffer); }},
        {"upper ROM loader", false, [](const fs::path& p) { File_Load_External_ROM(p, 5); }, upper_5},
        {"configuration ROM_SYSTEM", false, [this](const fs::path& p) { Read_Configuration("ROM_SYSTEM", p); },
         [] { return static_cast<const uint8_t*>(EmulatedMemory.Lower_ROM); }},
        {"configuration ROM_BASIC", false, [this](const fs::path& p) { Read_Configuration("ROM_BASIC", p); },
         [] { return static_cast<const uint8_t*>(EmulatedMemory.Upper_ROM[0]); }},
        {"configuration ROM_AMSDOS", false, [this](const fs::path& p) { Read_Configuration("ROM_AMSDOS", p); },
         [] { return static_cast<const uint8_t*>(EmulatedMemory.Upper_ROM[7]); }},
        {"configuration EXTERNAL_ROM_5", false, [this](const fs::path& p) { Read_Configuration("EXTERNAL_ROM_5", p); },
         upper_5},
        {"command line --rom5=", false,
         [](const fs::path& p) {
           CommandLineRequest request;
           Cmdline_Parse("--rom5=" + p.string(), request, 0);
         },
         upper_5},
        {"control panel slot", true, [](const fs::path& p) { Config_Panel_Load_Upper_ROM(5, p); }, upper_5},
        {"script rom_config u", false,
         [this](const fs::path& p) { Run_Rom_Config("rom_config u 5 '" + p.filename().string() + "'"); }, upper_5},
        {"script rom_config l", false,
         [this](const fs::path& p) { Run_Rom_Config("rom_config l 0 '" + p.filename().string() + "'"); },
         [] { return static_cast<const uint8_t*>(Rom_System_Buffer); }},
    };
  }
  Bytes system_, basic_, amsdos_, upper_;
};

TEST_F(RomOfAnotherKind, AFileOfAnotherKindIsRefusedNamedThroughEveryWayTheRomsAsTheyWere) {
  for (const testsupport::Other_Kind_File& other : testsupport::Other_Kind_Files()) {
    const fs::path path = Path_ROM_Folder / other.name;
    Write_Bytes(path, other.bytes);
    const std::string line = ">> Fichier refusé : " + path.string() + " est " + other.french + ", pas une ROM\r\n";
    const std::string box = "Fichier refusé : c'est " + other.french + ", pas une ROM.\n" + path.string();
    for (const Way& way : Ways()) {
      SCOPED_TRACE(other.name + " through the " + way.name);
      Put_Known_Roms();
      Clear_Log();
      const size_t boxes = Box_Texts().size();
      way.load(path);
      const std::string log = Log();
      EXPECT_NE(log.find(line), std::string::npos) << log;
      EXPECT_EQ(log.find(">> ROM " + path.string()), std::string::npos) << "taken: " << log;
      const std::vector<std::string> all = Box_Texts();
      const std::vector<std::string> shown(all.begin() + static_cast<long>(boxes), all.end());
      EXPECT_NE(std::find(shown.begin(), shown.end(), box), shown.end()) << log;
      Expect_Roms_As_They_Were();
      // A script stops there, its box saying why.
      if (std::string(way.name).rfind("script", 0) == 0) {
        const std::string stop = way.name == std::string("script rom_config u")
                                     ? "CSL : Erreur lors du chargement de la ROM Haute.\r\nArret du script."
                                     : "CSL : Erreur lors du chargement de la ROM Basse.\r\nArret du script.";
        EXPECT_EQ(shown.empty() ? std::string("no box") : shown.back(),
                  stop + "\r\n(c'est " + other.french + ", pas une ROM)");
        EXPECT_EQ(CSL_Last_Script_Result.load(), 0);
      }
    }
  }
}

TEST_F(RomOfAnotherKind, AnyOtherFileKeepsTheRomRule) {
  Bytes headed = apptest::Amsdos_Binary(0xC000, 0xC000, Rom_Image(0x44));
  ASSERT_EQ(headed.size(), 16512u);
  const struct {
    const char* name;
    Bytes bytes;
    Bytes image;  // what is taken
  } files[] = {
      // A system ROM and BASIC one after the other.
      {"paire.rom", Rom_Image(0x66, 32768), Rom_Image(0x66)},
      // Saved from the machine, with the header of an AMSDOS binary.
      {"avec-en-tete.rom", headed, Rom_Image(0x44)},
  };
  for (const auto& file : files) {
    const fs::path path = Path_ROM_Folder / file.name;
    Write_Bytes(path, file.bytes);
    for (const Way& way : Ways()) {
      SCOPED_TRACE(std::string(file.name) + " through the " + way.name);
      Put_Known_Roms();
      Clear_Log();
      way.load(path);
      const bool taken = !way.panel_slot || file.bytes.size() == 16512;
      EXPECT_EQ(std::memcmp(way.image(), (taken ? file.image : upper_).data(), 16384), 0) << Log();
      EXPECT_EQ(Log().find(" pas une ROM"), std::string::npos) << Log();
    }
  }
}

}  // namespace
