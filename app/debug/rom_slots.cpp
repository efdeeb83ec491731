/*
 * Fills and drives the control panel's ROMs box. It builds the upper-ROM list and the
 * cartridge-bank list from the panel's name and path copies and from the core's cartridge info. It
 * also turns the box's buttons and double-clicks into loads and unloads in the core. Each load or
 * removal updates the panel copies, sets Modified and redraws the lists. A redraw clears the
 * marked line and disables Load and Remove until Config_Panel_Mark_Slot marks another line.
 * Loading system ROMs or a cartridge sets Config_Panel_Roms_Touched; Config_Panel_Load_System_ROMs
 * runs Config_Switch_Model over a bundle of the panel copies and then redraws the drive options
 * and both lists.
 */
#include "app/debug/rom_slots.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/config.h"
#include "app/config/folders.h"
#include "app/debug/control_panel.h"
#include "app/media/media.h"
#include "app/media/rom_select.h"
#include "core/Core.h"
#include "host/host.h"

std::filesystem::path Path_Last_Rom_Folder;
bool Config_Panel_Roms_Touched = false;

namespace {

// The content of an empty slot line, as wide as the 29 characters that a file name is cut to in
// Config_Panel_Rom_Line; banks use 30.
const std::string Slot_Dashes(29, '-');
const std::string Bank_Dashes(30, '-');

host::Window Panel() { return Config_Panel_Window; }
// Boxes and open dialogs go over the panel while it is open, otherwise over the main window.
host::Window Box_Owner() { return Config_Panel_Window != 0 ? Config_Panel_Window : App_Main_Window; }

// Models 4 to 6 are the cartridge-port models here: they get 128 upper-ROM lines, a lower ROM
// taken from bank 0, and an enabled cartridge list.
bool Plus_Model() { return Config_Panel.Model >= 4 && Config_Panel.Model <= 6; }

// Zero-padded decimal.
std::string Padded(unsigned value, int digits) {
  // The `*` width takes `digits`, so Padded(7, 3) gives "007". The eight-byte buffer holds the
  // slot and bank numbers used here, which are below 256.
  char text[8];
  std::snprintf(text, sizeof text, "%0*u", digits, value);
  return text;
}

// The first `count` characters of a UTF-8 text (a character is never cut in two).
std::string First_Characters(const std::string& text, size_t count) {
  size_t at = 0;
  for (size_t n = 0; n < count && at < text.size(); ++n) {
    // Counts the lead byte, then skips continuation bytes (10xxxxxx). For "é" (C3 A9) and a count
    // of 1, `at` goes to 1 and then past A9 to 2, so both bytes are kept.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

CartridgeInfo Cartridge() {
  // Starts zeroed before the core fills it; the lists test Pages entries against null and
  // Page_Count against 0.
  CartridgeInfo info{};
  Core_File_Get_Cartridge_Info(&info);
  return info;
}

void Redraw_Lists() {
  Config_Panel_Show_Cartridge_List();
  Config_Panel_Show_ROM_List();
}

void Remove_Cartridge() {
  File_Unload_Cartridge();
  Panel_Rom_Cartridge.clear();
  Panel_Rom_Cartridge_Stand_In.clear();
  // Type 0 makes the cartridge list show banks without the built-in labels.
  Config_Panel.TypeCartridge = 0;
}

// A built-in cartridge is in the port: the system ROMs and the disk ROM are its banks.
void Cartridge_In_Force(const std::filesystem::path& path, uint16_t type) {
  // The cartridge supplies the firmware, so both loaded flags are set even though no system or
  // BASIC file is named.
  Rom_System_Loaded = Rom_Basic_Loaded = 1;
  Panel_Rom_Cartridge = path.string();
  Panel_Rom_Cartridge_Stand_In.clear();
  Config_Panel.TypeCartridge = type;
  // No file name is kept for the system ROM, the disk ROM or slot 7, because the cartridge's banks
  // stand in for them.
  Panel_Rom_System.clear();
  Panel_Rom_Amsdos.clear();
  Panel_Slot_Paths[7].clear();
}

void Builtin_Cartridge(bool plus) {
  const uint8_t country = Config_Panel.Country;
  // The button offers the English Plus cartridge to any other language.
  const std::filesystem::path path =
      plus ? Config_Plus_Cartridge_Path(country <= 2 ? country : 0) : Config_Basic_Cartridge_Path(country);
  // Set before the load is tried, so that Cancel restores the live set even when this load fails
  // and nothing else changes.
  Config_Panel_Roms_Touched = true;
  if (File_Load_Cartridge(1, path, 1) != 1) return;
  Cartridge_In_Force(path, 1);
  Redraw_Lists();
  Config_Panel.Modified = 1;
}

void Set_Drive_Radios(bool on) {
  // Keeps the Yes and No radios opposite and ActiveDrive in step with them.
  host::Control_Set_Value(Panel(), Panel_Drive_Yes, on ? 1 : 0);
  host::Control_Set_Value(Panel(), Panel_Drive_No, on ? 0 : 1);
  Config_Panel.ActiveDrive = on ? 1 : 0;
}

void Load_Rom_Button() {
  ConfigPanelState& s = Config_Panel;
  if (Config_Panel_Load_Upper_ROM(s.SelectedSlot, {}) != 1) return;
  if (s.SelectedSlot == 7 && s.Model == 0 && s.ActiveDrive == 0) {
    // A ROM in slot 7 of a 464 means a disk interface, whose ROM answers there.
    Set_Drive_Radios(true);
    // Reloads the model's ROM set now that the drive is on.
    Config_Panel_Load_System_ROMs(s.Model, s.Country);
  }
  s.Modified = 1;
  Config_Panel_Show_ROM_List();
}

void Remove_Rom_Button() {
  ConfigPanelState& s = Config_Panel;
  const uint16_t slot = s.SelectedSlot;
  // When slot 7 has no file named, nothing is unloaded, because its line then shows the set's disk
  // ROM rather than a user file. Modified and the redraw still happen.
  if (!(slot == 7 && Panel_Slot_Paths[7].empty())) {
    Core_Unload_EXT_ROM(static_cast<uint8_t>(slot));
    Panel_Slot_Paths[slot].clear();
    // Slots 0 and 7 show the set's BASIC and disk ROMs when no file is named, so the model's ROM
    // set is loaded again. On a 464, removing slot 7 also turns the drive off.
    if (slot == 7) {
      if (s.Model == 0) Set_Drive_Radios(false);
      Config_Panel_Load_System_ROMs(s.Model, s.Country);
    } else if (slot == 0) {
      Config_Panel_Load_System_ROMs(s.Model, s.Country);
    }
  }
  s.Modified = 1;
  Config_Panel_Show_ROM_List();
}

}  // namespace

// A named file always wins. Otherwise models 0 to 2 show BASIC in slot 0 and the disk ROM in slot
// 7 (not on model 0). A built-in cartridge (type 1) shows bank labels when banks 1 or 3 exist. For
// example, slot 7 on model 1 with no file gives "007 : " plus Panel_Rom_Amsdos.
std::string Config_Panel_Rom_Line(uint16_t slot) {
  const ConfigPanelState& s = Config_Panel;
  std::string content = Slot_Dashes;
  const std::string& path = Panel_Slot_Paths[slot];
  if (!path.empty()) {
    content = First_Characters(host::File_Name_Of(path), 29);
  } else if (s.Model <= 2) {
    if (slot == 0) content = Panel_Rom_Basic;
    if (slot == 7 && s.Model != 0) content = Panel_Rom_Amsdos;
  } else if (Plus_Model() && s.TypeCartridge == 1) {
    const CartridgeInfo info = Cartridge();
    if (slot == 0 && info.Pages[1] != nullptr) content = "CARTOUCHE BANK 1 (ROM BASIC)";
    if (slot == 7 && info.Pages[3] != nullptr) content = "CARTOUCHE BANK 3 (AMSDOS)";
  }
  return Padded(slot, 3) + " : " + content;
}

void Config_Panel_Show_ROM_List() {
  ConfigPanelState& s = Config_Panel;
  const CartridgeInfo info = Cartridge();
  // The Plus models list slots 0 to 127; the others list 0 to 255.
  const int lines = Plus_Model() ? 128 : 256;
  std::string lower = Panel_Rom_System;
  // On the Plus models the lower ROM is the cartridge's bank 0, and the edit is left empty when no
  // cartridge pages are present.
  if (Plus_Model()) lower = info.Page_Count != 0 ? "CARTOUCHE BANK 0" : "";
  host::Control_Set_Text(Panel(), Panel_Lower_Rom, lower);
  std::vector<std::string> list;
  list.reserve(lines);
  for (int slot = 0; slot < lines; ++slot) list.push_back(Config_Panel_Rom_Line(static_cast<uint16_t>(slot)));
  host::Combo_Set_Items(Panel(), Panel_Rom_List, list);
  // With the value at -1 nothing is selected; with HighlightActive cleared and both buttons
  // disabled, the user must mark a new line before Load or Remove acts.
  host::Control_Set_Value(Panel(), Panel_Rom_List, -1);
  s.HighlightActive = 0;
  host::Control_Enable(Panel(), Panel_Rom_Load, false);
  host::Control_Enable(Panel(), Panel_Rom_Remove, false);
}

void Config_Panel_Show_Cartridge_List() {
  const ConfigPanelState& s = Config_Panel;
  const bool port = Plus_Model();
  std::vector<std::string> list;
  // Other models get an empty list and disabled cartridge controls.
  if (port) {
    static const char* const Builtin_Labels[8] = {"-ROM SYSTEME", "-ROM BASIC", "", "-ROM AMSDOS",
                                                  "-Burnin Rubber", "-Burnin Rubber", "-Burnin Rubber",
                                                  "-Burnin Rubber"};
    const CartridgeInfo info = Cartridge();
    for (unsigned bank = 0; bank < 32; ++bank) {
      std::string content = Bank_Dashes;
      if (info.Pages[bank] != nullptr) {
        // A file cartridge labels every present bank by number. The built-in one adds names for
        // banks 0 to 7 (bank 2 has none) and leaves present banks from 8 up blank after the colon.
        if (s.TypeCartridge != 1) {
          content = "CARTOUCHE BANK " + std::to_string(bank);
        } else {
          content = bank < 8 ? "CARTOUCHE BANK " + std::to_string(bank) + Builtin_Labels[bank] : "";
        }
      }
      list.push_back(Padded(bank, 2) + " : " + content);
    }
  }
  host::Combo_Set_Items(Panel(), Panel_Cartridge_List, list);
  for (int id : {Panel_Cartridge_List, Panel_Cartridge_Load, Panel_Cartridge_Remove, Panel_Cartridge_6128,
                 Panel_Cartridge_Plus}) {
    host::Control_Enable(Panel(), id, port);
  }
}

int Config_Panel_Load_Upper_ROM(uint16_t slot, std::filesystem::path path) {
  // With no path, the open dialog starts in the last ROM folder, or in the ROM folder before any
  // choice. Cancelling returns 0 with nothing changed.
  if (path.empty()) {
    const std::filesystem::path folder = Path_Last_Rom_Folder.empty() ? Path_ROM_Folder : Path_Last_Rom_Folder;
    if (!File_Open_Dialog(Box_Owner(), path, folder, "ROM", "*.rom")) return 0;
    Path_Last_Rom_Folder = App_Folder_Of(path);
  }
  const std::string shown = path.string();
  // The ROM rule of every loader (a short file reads 0xFF past its end), but a slot takes
  // no file longer than a ROM but the one with a header.
  uint8_t image[Rom_Image_Size];
  host::Open_Refusal why = host::Open_Refusal::None;
  // Reads through Config_Upper_Rom_Path, but the slot records the path as given, so the list shows
  // that file's name.
  if (!Read_Rom_Image(Config_Upper_Rom_Path(shown), image, Box_Owner(), &why, Rom_Longer::Refused)) {
    // A size no slot takes: longer than a ROM (said here, with its box), or empty (the
    // reader has said that one).
    if (why == host::Open_Refusal::Too_Large || why == host::Open_Refusal::Wrong_Size) {
      Console_Print(">> Taille ROM EXTERNE n° : " + std::to_string(slot) + " invalide " + shown + "\r\n", true, true);
      if (why == host::Open_Refusal::Too_Large) {
        App_Show_Error_Box(Box_Owner(), "Taille de ROM invalide : une ROM haute fait au plus 16384 octets, ou 16512 "
                                        "avec un en-tête.\n" + shown);
      }
    } else {
      Console_Print(">> Erreur Chargement ROM EXTERNE n° :" + std::to_string(slot) + "-" + shown + "\r\n", true, true);
    }
    return 0;
  }
  // The core and the panel change only after a successful read.
  Core_Load_EXT_ROM(image, slot);
  Panel_Slot_Paths[slot] = shown;
  return 1;
}

int Config_Panel_Load_Cartridge(std::filesystem::path path) {
  // A cancelled dialog returns 1 without loading. The Load button's caller still redraws and sets
  // Modified.
  if (path.empty() && !File_Open_Dialog(Box_Owner(), path, Path_CPR_Folder, "CPR", "*.cpr")) return 1;
  // Set before the load is tried, like the built-in cartridges, so that Cancel restores the live
  // set even when this load fails.
  Config_Panel_Roms_Touched = true;
  if (File_Load_Cartridge(1, path, 0) == 1) {
    Rom_System_Loaded = Rom_Basic_Loaded = 1;
    Panel_Rom_Cartridge = path.string();
    Panel_Rom_Cartridge_Stand_In.clear();
    // Type 0 marks a cartridge file as opposed to a built-in one, which uses type 1.
    Config_Panel.TypeCartridge = 0;
    // The system ROM is the cartridge's bank 0: no ROM file is named for it; the
    // loader emptied slot 7, whose disc ROM the cartridge replaces.
    Panel_Rom_System.clear();
    Panel_Rom_Amsdos.clear();
    Panel_Slot_Paths[7].clear();
    host::Control_Set_Text(Panel(), Panel_Lower_Rom, "CARTOUCHE BANK 0");
    Redraw_Lists();
  }
  return 1;
}

void Config_Panel_Load_System_ROMs(uint8_t model, uint8_t country) {
  ConfigPanelState& s = Config_Panel;
  // Set first, so that Cancel restores the live ROMs even when the switch fails.
  Config_Panel_Roms_Touched = true;
  Model_Rom_Fields panel{s.Model,          s.ActiveDrive,       Panel_Rom_System,    Panel_Rom_Basic,
                         Panel_Rom_Amsdos, Panel_Slot_Paths[7], Panel_Rom_Cartridge, s.TypeCartridge,
                         Panel_Rom_Cartridge_Stand_In, /*drive_chosen=*/true};
  // The panel keeps its own CRTC choice. A model whose firmware cannot be read is not
  // chosen: the loader's box said why, and the panel shows what it showed.
  if (Config_Switch_Model(model, country, panel, Crtc_Tie::None) && s.Model <= 2) {
    host::Control_Set_Text(Panel(), Panel_Lower_Rom, Panel_Rom_System);
  }
  // The drive options and both lists are redrawn whether or not the switch succeeded.
  Config_Panel_Show_Drive_Options();
  Redraw_Lists();
}

void Config_Panel_Mark_Slot(int line, bool activated) {
  ConfigPanelState& s = Config_Panel;
  // Lines outside 0 to 255 are ignored.
  if (line < 0 || line > 255) return;
  s.HighlightActive = 1;
  s.SelectedSlot = static_cast<uint16_t>(line);
  host::Control_Enable(Panel(), Panel_Rom_Load, true);
  host::Control_Enable(Panel(), Panel_Rom_Remove, true);
  // A double-click loads at once. A refused or cancelled load leaves the line marked and both
  // buttons enabled.
  if (activated && Config_Panel_Load_Upper_ROM(s.SelectedSlot, {}) == 1) {
    s.Modified = 1;
    Config_Panel_Show_ROM_List();
  }
}

void Config_Panel_Rom_Button(int control) {
  ConfigPanelState& s = Config_Panel;
  switch (control) {
    case Panel_Rom_Load: Load_Rom_Button(); break;
    case Panel_Rom_Remove: Remove_Rom_Button(); break;
    case Panel_Cartridge_Load:
      // Modified is set and the lists are redrawn even when the open dialog was cancelled.
      Config_Panel_Load_Cartridge({});
      Redraw_Lists();
      s.Modified = 1;
      break;
    case Panel_Cartridge_Remove:
      Config_Panel_Roms_Touched = true;
      Remove_Cartridge();
      Redraw_Lists();
      s.Modified = 1;
      break;
    case Panel_Cartridge_Plus: Builtin_Cartridge(true); break;
    case Panel_Cartridge_6128: Builtin_Cartridge(false); break;
    default: break;
  }
}
