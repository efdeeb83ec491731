// The control panel on the headless host: a fresh root folder holding every built-in ROM
// file (synthetic 16 KB images told apart by their bytes) and the built-in cartridges
// (8 banks each), the live settings of an English CPC 6128, and the panel run with a
// script that plays the user.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/debug/control_panel.h"
#include "app/debug/rom_slots.h"
#include "app/machine/emu_run.h"
#include "app/machine/rewind.h"
#include "app/media/rom_select.h"
#include "core/Core.h"
#include "core/chips/memory.h"
#include "tests/app/app_fixture.h"

namespace apptest {

// A cartridge file: RIFF form "AMS!" with one 16 KB chunk "cbNN" per bank given; bank n
// holds bytes (seed + n + i * 3).
inline std::vector<uint8_t> Cartridge_File(const std::vector<int>& banks, uint8_t seed) {
  auto le32 = [](std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  std::vector<uint8_t> body = {'A', 'M', 'S', '!'};
  for (int bank : banks) {
    const std::string id = (bank < 10 ? "cb0" : "cb") + std::to_string(bank);
    body.insert(body.end(), id.begin(), id.end());
    le32(body, 16384);
    for (uint32_t i = 0; i < 16384; ++i) body.push_back(static_cast<uint8_t>(seed + bank + i * 3));
  }
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
  le32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

class Panel_Test : public App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    const RomFileNames& n = Rom_File_Names;
    std::vector<const char*> names = {n.os_664, n.basic_664, n.amsdos};
    for (const char* s : n.os_464) names.push_back(s);
    for (const char* s : n.basic_464) names.push_back(s);
    for (const char* s : n.os_6128) names.push_back(s);
    for (const char* s : n.basic_6128) names.push_back(s);
    uint8_t seed = 1;
    for (const char* name : names) {
      images_[name] = Rom_Image(seed++);
      Write_Bytes(host::Join_Path(Path_ROM_Folder, name), images_[name]);
    }
    std::vector<const char*> cartridges = {n.gx4000_cartridge};
    for (const char* s : n.plus_cartridge) cartridges.push_back(s);
    for (const char* s : n.basic_cartridge) cartridges.push_back(s);
    for (const char* name : cartridges) {
      Write_Bytes(host::Join_Path(Path_CPR_Folder, name), Cartridge_File({0, 1, 2, 3, 4, 5, 6, 7}, seed++));
    }
    // The live machine: an English 6128 with its ROM set in the core.
    Config_Select_Model_ROMs(2, 0);
    Setting_Language = 0;
    Setting_Active_Timelapse = 0;
    Setting_Frq_Timelapse = 5;
    Setting_Timelapse_Max_Snapshot = 100;
    Path_Last_Rom_Folder.clear();
    Emu_Stop_Requested.store(0);
    Clear_Log();
  }
  void TearDown() override {
    Core_File_Unload_Cartridge();
    for (int slot = 1; slot < 256; ++slot) Core_Unload_EXT_ROM(static_cast<uint8_t>(slot));
    // No ring of no slots: whatever a test made is freed.
    Emu_Timelapse_Alloc_Ring(0);
    App_Test::TearDown();
  }

  // Runs the panel; `script` plays the user inside it. The closing control comes back.
  int Run_Panel(const std::function<void(host::Window)>& script) {
    host::headless::Script_Dialog([&](host::Window d) {
      dialog_ = d;
      script(d);
    });
    return App_Control_Panel(0);
  }
  std::vector<std::string> Items(int id) const { return host::Combo_Items(dialog_, id); }
  int Value(int id) const { return host::Control_Value(dialog_, id); }
  std::string Text(int id) const { return host::Control_Text(dialog_, id); }
  bool Enabled(int id) const { return host::Control_Enabled(dialog_, id); }

  bool Lower_Is(const std::string& name) const {
    return std::memcmp(EmulatedMemory.Lower_ROM, images_.at(name).data(), 16384) == 0;
  }
  bool Slot_Is(int slot, const std::vector<uint8_t>& image) const {
    return EmulatedMemory.ROM_Slot_Loaded[slot] == 1 && std::memcmp(EmulatedMemory.Upper_ROM[slot], image.data(), 16384) == 0;
  }
  bool Slot_Is(int slot, const std::string& name) const { return Slot_Is(slot, images_.at(name)); }
  static std::string Dashes(int count) { return std::string(static_cast<size_t>(count), '-'); }

  std::map<std::string, std::vector<uint8_t>> images_;
  host::Window dialog_ = 0;
};

}  // namespace apptest
