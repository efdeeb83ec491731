/*
 * The configuration panel works on a copy of the live settings (Config_Panel, the Panel_Rom_*
 * paths and Panel_Slot_Paths) that Open fills from the settings and that the combos, buttons and
 * boxes then edit. Valider writes the copy back to the settings and the configuration file, and
 * passes its Modified flag to the emulator as a stop request. Cancel, closing the window, or any
 * other end calls Restore_Live_Roms, which reloads the cartridge, the system ROMs and the upper
 * ROMs the panel changed while it was open. DBox_Config_Panel routes the host's events: Init,
 * Changed and Command. Config_Panel_Window holds the dialog only while it runs, and every control
 * helper reaches the dialog through it.
 */
#include "app/debug/control_panel.h"

#include <string>
#include <vector>

#include "app/base/alloc.h"
#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/config.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/debug/rom_slots.h"
#include "app/machine/emu_run.h"
#include "app/machine/emu_thread.h"
#include "app/machine/rewind.h"
#include "app/media/media.h"
#include "app/media/rom_select.h"
#include "host/host.h"

ConfigPanelState Config_Panel;
std::string Panel_Rom_System;
std::string Panel_Rom_Basic;
std::string Panel_Rom_Amsdos;
std::string Panel_Rom_Cartridge;
std::array<std::string, 256> Panel_Slot_Paths;
std::string Panel_Rom_Cartridge_Stand_In;
host::Window Config_Panel_Window = 0;

// Name, CRTC type and version for each CRTC list index: index 4 is the pre-ASIC, index 5 the ASIC.
// Apply_To_Live turns CrtcIndex into type and version through this table, and Copy_From_Live maps
// them back (type 1 with a nonzero version gives index 2).
const CrtcChoice Config_Panel_CRTC_Names[6] = {
    {"0 - HD6845S/UM645", 0, 0}, {"1 - UM6845R (A)", 1, 0}, {"1*- UM6845R (B)", 1, 1},
    {"2 - MC6845", 2, 0},        {"4 - Pre-ASIC", 4, 0},    {"3 - ASIC", 3, 0},
};
// The model code for each combo position. From position 3 on, position and code differ: position 3
// (464+) is code 5, position 4 (6128+) is code 4, and position 5 (GX4000) is code 6. Fill_Combos
// searches this table for the selection.
const uint8_t Config_Panel_Model_Codes[6] = {0, 1, 2, 5, 4, 6};

namespace {

// A classic model the panel was opened on while it ran on the ASIC's CRTC (a script's
// crtc_select 3): its list also offers that CRTC, chosen, until the user picks another
// CRTC or another model.
bool Classic_Asic_Kept = false;

// The classic models' CRTC list: entries 0 to 3 of the table, the pre-ASIC for the 464
// and 6128.
int Classic_Crtc_Count(uint8_t model) { return model == 1 ? 4 : 5; }

// In combo position order, not model code order.
const std::vector<std::string> Model_Names = {"AMSTRAD CPC 464", "AMSTRAD CPC 664", "AMSTRAD CPC 6128",
                                              "AMSTRAD 464+",    "AMSTRAD 6128+",   "AMSTRAD GX4000"};
const std::vector<std::string> Language_Names = {"EN", "FR", "ES", "DA"};
const std::vector<std::string> Memory_Names = {"",       "64 KB",   "128 KB",  "256 KB",
                                               "512 KB", "1024 KB", "2048 KB", "4096 KB"};
const std::vector<std::string> Video_Standard_Names = {"NTSC 60Hz", "PAL 50Hz"};
const std::vector<std::string> Emulation_Mode_Names = {"DIRECT", "THREAD", "OpTCPU"};
const std::vector<std::string> Brand_Names = {"ISP", "TRIUMPH", "SAISHO", "SOLAVOX",
                                              "AWA", "SCHNEIDER", "ORION", "AMSTRAD"};
// Indexed by Language(), then by Monitor: 0 colour, 1 green, 2 and 3 the same with CRTC4. Bit 1 of
// Monitor picks the CRTC4 forms.
const std::vector<std::string> Monitor_Names[2] = {
    {"CTM644 COULEUR", "GT65 VERT", "CTM644 COULEUR (CRTC4)", "GT65 VERT (CRTC4)"},
    {"CTM644 COLOR", "GT65 GREEN", "CTM644 COLOR (CRTC4)", "GT65 GREEN (CRTC4)"}};
// Only two entries, so Fill_Monitor_Combo keeps only bit 0 of Monitor on the ASIC.
const std::vector<std::string> Plus_Monitor_Names[2] = {{"CM14 COULEUR", "MM12 MONOCHROME"},
                                                        {"CM14 COLOR", "MM12 MONOCHROME"}};
const std::vector<std::string> Filter_Names[2] = {{"SANS", "INTERP. LINEAIRE"}, {"NO", "LINEAR INTERP."}};
const std::vector<std::string> Sound_Names = {"MONO", "STEREO"};
const std::vector<std::string> Voice_Mix_Names = {"HARDWARE", "SOFTWARE"};

const host::Font Font_Consolas{"Consolas", 12, false};

// French texts when LANGUAGE is 0, English otherwise.
int Language() { return Setting_Language == 0 ? 0 : 1; }

// 0 when the panel is not open.
host::Window Panel() { return Config_Panel_Window; }

// The font is set first, then the items, then the selection; a selection of -1 leaves nothing
// chosen.
void Fill(int id, const std::vector<std::string>& items, int selection) {
  host::Control_Set_Font(Panel(), id, Font_Consolas);
  host::Combo_Set_Items(Panel(), id, items);
  host::Control_Set_Value(Panel(), id, selection);
}

// Any nonzero value ticks the box.
void Check(int id, uint32_t on) { host::Control_Set_Value(Panel(), id, on != 0 ? 1 : 0); }

// Rewrites both texts and slider positions from the copy, so it runs after every timelapse change.
// The four timelapse controls are enabled only while timelapse is active.
void Show_Timelapse() {
  const ConfigPanelState& s = Config_Panel;
  const std::string every = Language() == 0 ? " (toutes les " : " (every ";
  host::Control_Set_Text(Panel(), Panel_Timelapse_Frequency_Text, every + std::to_string(s.FrqTimelapse) + " frames)");
  host::Control_Set_Value(Panel(), Panel_Timelapse_Frequency, s.FrqTimelapse);
  host::Control_Set_Text(Panel(), Panel_Timelapse_Slots_Text, " (max. " + std::to_string(s.TimelapseMaxSnapshot) + ")");
  host::Control_Set_Value(Panel(), Panel_Timelapse_Slots, s.TimelapseMaxSnapshot);
  Check(Panel_Timelapse, s.ActiveTimelapse);
  for (int id : {Panel_Timelapse_Frequency, Panel_Timelapse_Frequency_Text, Panel_Timelapse_Slots,
                 Panel_Timelapse_Slots_Text}) {
    host::Control_Enable(Panel(), id, s.ActiveTimelapse != 0);
  }
}

// The printer is shown, never edited.
void Show_Printer() {
  // Read from the live setting, not from the panel's copy: nonzero shows "No".
  const bool none = Setting_Printer_State != 0;
  host::Control_Set_Value(Panel(), none ? Panel_Printer_No : Panel_Printer_Yes, 1);
  host::Control_Set_Value(Panel(), none ? Panel_Printer_Yes : Panel_Printer_No, 0);
  host::Control_Enable(Panel(), Panel_Printer_Yes, false);
  host::Control_Enable(Panel(), Panel_Printer_No, false);
}

void Show_Sound_Frequency(uint32_t hz) { host::Control_Set_Text(Panel(), Panel_Sound_Frequency, std::to_string(hz)); }

// The window is recorded first because every helper below goes through Panel(). Modified and
// Config_Panel_Roms_Touched start cleared so that Valider and Cancel see only this session's
// changes. Copy_From_Live has to run before the fills, which read the copy.
void Open(host::Window dialog) {
  Config_Panel_Window = dialog;
  Config_Panel.Modified = 0;
  Config_Panel_Roms_Touched = false;
  for (int id : {Panel_Rom_List, Panel_Cartridge_List}) {
    host::Control_Set_Font(dialog, id, host::Font{"Consolas", 11.3f, false});  // 8.5 points
    host::Control_Set_Colors(dialog, id, 0x000000, 0xFFFFFF);
  }
  // Timelapse frequency 1 to 50 frames, ring size 50 to 900 snapshots.
  host::Control_Set_Range(dialog, Panel_Timelapse_Frequency, 1, 50);
  host::Control_Set_Range(dialog, Panel_Timelapse_Slots, 50, 900);
  Config_Panel_Copy_From_Live();
  Config_Panel_Fill_Combos();
  Config_Panel_Show_Drive_Options();
  Config_Panel_Show_Cartridge_List();
  Config_Panel_Show_ROM_List();
  Show_Timelapse();
  host::Control_Set_Font(dialog, Panel_Lower_Rom, Font_Consolas);
  host::Control_Set_Font(dialog, Panel_Sound_Frequency, Font_Consolas);
  Show_Sound_Frequency(Setting_Frq_Sound);
  Show_Printer();
  Check(Panel_Emulator_Id, Setting_Id_Emulator);
  // Both act for 1 alone.
  Check(Panel_Autorun, Setting_Autorun_Binary_File == 1);
  Check(Panel_Autoload, Setting_Autoload_Update_File == 1);
  Check(Panel_Protected_Disk, Setting_Protected_Disk);
}

// Resets only the panel's copy, to a 6128 with English ROMs, AMSDOS and no cartridge. The live
// settings change only on Valider. Loading the system ROMs for the default model can change what
// the core holds, which Cancel undoes.
void Defaults() {
  ConfigPanelState& s = Config_Panel;
  // Code 2, the 6128 (position 2).
  s.Model = 2;
  s.Country = 0;
  s.ExtensionMemory = 0;
  s.VideoType = 1;
  s.ActiveDrive = 1;
  s.CrtcIndex = 0;
  s.Marque = 7;
  s.Monitor = 0;
  s.VideoFilter = 1;
  s.SoundOutput = 1;
  s.VoiceMix = 1;
  s.PrinterState = 1;
  s.FrqSound = 62500;
  s.IdEmulator = 0;
  s.ProtectedDisk = 1;
  s.FloppyBState = 0;
  Panel_Rom_System = "6128/OS_6128[ENG].rom";
  Panel_Rom_Basic = "6128/BASIC_6128[ENG].rom";
  Panel_Rom_Amsdos = "AMSDOS.rom";
  Panel_Rom_Cartridge.clear();
  Panel_Rom_Cartridge_Stand_In.clear();
  s.TypeCartridge = 1;
  s.AutorunBinaryFile = 1;
  s.AutoloadUpdateFile = 0;
  s.ActiveTimelapse = 1;
  s.FrqTimelapse = 5;
  s.TimelapseMaxSnapshot = 600;
  Config_Panel_Fill_Combos();
  Config_Panel_Show_Drive_Options();
  host::Control_Set_Text(Panel(), Panel_Lower_Rom, Panel_Rom_System);
  Show_Printer();
  Check(Panel_Emulator_Id, s.IdEmulator);
  Check(Panel_Autorun, s.AutorunBinaryFile);
  Check(Panel_Autoload, s.AutoloadUpdateFile);
  Check(Panel_Protected_Disk, s.ProtectedDisk);
  Show_Timelapse();
  // The field shows what Valider will store.
  Show_Sound_Frequency(s.FrqSound);
  Config_Panel_Load_System_ROMs(s.Model, s.Country);
  s.Modified = 1;
}

// The rate typed in the sound field: taken when the configuration reader would take it
// back; otherwise a box says why, and the panel stays open with the text as typed.
bool Take_Typed_Sound_Frequency(host::Window dialog) {
  ConfigPanelState& s = Config_Panel;
  const std::string text = host::Control_Text(dialog, Panel_Sound_Frequency);
  // An unchanged field is accepted without parsing.
  if (text == std::to_string(s.FrqSound)) return true;
  uint64_t hz = 0;
  // At most nine digits, so the value cannot overflow: "62500" gives 6, 62, 625, 6250, 62500.
  // After the first non-digit, number stays false and accumulation stops.
  bool number = !text.empty() && text.size() <= 9;
  for (char c : text) {
    if (c < '0' || c > '9') number = false;
    if (number) hz = hz * 10 + static_cast<uint64_t>(c - '0');
  }
  // Empty, non-numeric or out-of-range text is logged to the console, shown in an error box, and
  // leaves FrqSound as it was.
  if (!number || hz < Config_Frq_Sound_Lowest || hz > Config_Frq_Sound_Highest) {
    const std::string range = std::to_string(Config_Frq_Sound_Lowest) + (Language() == 0 ? " à " : " to ") +
                              std::to_string(Config_Frq_Sound_Highest) + " Hz";
    Console_Print(">> Panneau de configuration : fréquence sonore " + text + " refusée (" + range + ")\r\n", true,
                  true);
    App_Show_Error_Box(dialog, Language() == 0 ? "Fréquence sonore incorrecte : " + text + "\r\nValeurs : " + range + "."
                                               : "Wrong sound frequency: " + text + "\r\nValues: " + range + ".");
    return false;
  }
  s.FrqSound = static_cast<uint32_t>(hz);
  s.Modified = 1;
  return true;
}

void Confirm(host::Window dialog) {
  // A refused frequency returns before anything is applied, so the panel stays open with its copy
  // intact.
  if (!Take_Typed_Sound_Frequency(dialog)) return;
  Config_Panel_Apply_To_Live();
  Config_Write_File();
  // 1 when any change raised Modified, 0 otherwise.
  Emu_Stop_Requested.store(Config_Panel.Modified);
  Config_Panel_Window = 0;
  host::Dialog_End(dialog, Panel_Confirm);
}

// The live ROM set back into the core: whatever the panel loaded while it was open
// (system ROMs of another model, language or disk interface, a cartridge, upper ROMs)
// goes, so that the core and the settings agree again. The cartridge put back is the one
// that was in the port: the BASIC cartridge where it stood in for one that could not be
// loaded.
void Restore_Live_Roms() {
  const ConfigPanelState& s = Config_Panel;
  bool cartridge_reloaded = false;
  // The cartridge is redone only when the live path differs from the panel's, or when the panel
  // loaded ROMs.
  if (Setting_Rom_Cartridge != Panel_Rom_Cartridge || Config_Panel_Roms_Touched) {
    const bool stand_in = !Rom_Cartridge_Stand_In.empty();
    if (!Setting_Rom_Cartridge.empty() || stand_in) {
      const std::string& in_port = stand_in ? Rom_Cartridge_Stand_In : Setting_Rom_Cartridge;
      if (File_Load_Cartridge(1, host::Native_Path(in_port), stand_in ? 1 : Setting_Type_Cartridge) == 1) {
        Rom_System_Loaded = Rom_Basic_Loaded = 1;
        cartridge_reloaded = true;
      }
    } else {
      File_Unload_Cartridge();
    }
  }
  // The live model, language and drive are compared with the copy: any difference means the panel
  // loaded another system ROM set.
  const bool set_changed = Setting_Modele != s.Model || Setting_Country != s.Country ||
                           Setting_Active_Drive != s.ActiveDrive || Config_Panel_Roms_Touched;
  // Only without a cartridge. Both flags are cleared first, so Core_Load_ROM runs only if both
  // files load again.
  if (set_changed && Setting_Rom_Cartridge.empty() && !Setting_Rom_System.empty() && !Setting_Rom_Basic.empty()) {
    Rom_System_Loaded = Rom_Basic_Loaded = 0;
    File_Load_System_ROM(host::Join_Path(Path_ROM_Folder, Setting_Rom_System));
    File_Load_Basic_ROM(host::Join_Path(Path_ROM_Folder, Setting_Rom_Basic));
    if (Rom_System_Loaded == 1 && Rom_Basic_Loaded == 1) Core_Load_ROM(Rom_System_Buffer, Rom_Basic_Buffer);
  }
  // Each slot whose live path differs from the panel's copy is reloaded from the live path, or
  // unloaded when that path is empty.
  for (int slot = 0; slot < 256; ++slot) {
    const std::string& live = Setting_External_Rom[slot];
    // A cartridge load empties slot 7: a ROM the user keeps there goes back in after it.
    const bool emptied = slot == 7 && cartridge_reloaded;
    // Slot 7 is also reloaded after a cartridge reload when a ROM is kept there.
    if (live == Panel_Slot_Paths[slot] && !(emptied && !live.empty())) continue;
    if (!live.empty()) {
      Config_Panel_Load_Upper_ROM(static_cast<uint16_t>(slot), live);
    } else {
      Core_Unload_EXT_ROM(static_cast<uint8_t>(slot));
    }
  }
}

void Cancel(host::Window dialog) {
  Restore_Live_Roms();
  Config_Panel_Window = 0;
  host::Dialog_End(dialog, Panel_Cancel);
}

void Model_Chosen(int position) {
  ConfigPanelState& s = Config_Panel;
  // Position and code differ, see Config_Panel_Model_Codes.
  const uint8_t code = Config_Panel_Model_Codes[position];
  if (code != s.Model) Classic_Asic_Kept = false;
  // Positions 0, 3 and 5 (464, 464+, GX4000) start with the drive off, before their ROMs are
  // loaded.
  if (position == 0 || position == 3 || position == 5) s.ActiveDrive = 0;
  Config_Panel_Load_System_ROMs(code, s.Country);
  // A model whose ROMs did not load is not chosen: its monitor forms are not either.
  if (s.Model == code) {
    // Classic positions clear the CRTC4 monitor bit, the Plus positions set it.
    if (position <= 2) {
      s.Monitor &= static_cast<uint8_t>(~2u);
    } else {
      s.Monitor |= 2;
    }
    host::Control_Set_Value(Panel(), Panel_Monitor, s.Monitor);
  }
  // Position 1, the 664, has four CRTC entries. An ASIC index carried over is set back to 0 unless
  // the kept ASIC entry is offered.
  if (position == 1 && s.CrtcIndex == 5 && !Classic_Asic_Kept) {
    s.CrtcIndex = 0;
    host::Control_Set_Value(Panel(), Panel_Crtc, s.CrtcIndex);
  }
  Config_Panel_Fill_Combos();
  s.Modified = 1;
}

void Crtc_Chosen(int index) {
  ConfigPanelState& s = Config_Panel;
  // The kept ASIC entry follows the classic entries.
  if (Classic_Asic_Kept && s.Model <= 2 && index == Classic_Crtc_Count(s.Model)) {
    index = 5;
  } else {
    Classic_Asic_Kept = false;
  }
  s.CrtcIndex = static_cast<uint8_t>(index);
  // The pre-ASIC (index 4) turns on the CRTC4 monitor forms; every other CRTC keeps only bit 0.
  s.Monitor = index == 4 ? static_cast<uint8_t>(s.Monitor | 2) : static_cast<uint8_t>(s.Monitor & 1);
  host::Control_Set_Value(Panel(), Panel_Monitor, s.Monitor);
  Config_Panel_Fill_Monitor_Combo();
}

// A combo's new selection (never empty here).
void Selection(int control, int value) {
  ConfigPanelState& s = Config_Panel;
  // Selections are stored as bytes.
  const auto byte = static_cast<uint8_t>(value);
  switch (control) {
    case Panel_Model:
      if (value < 6) Model_Chosen(value);
      break;
    case Panel_Language:
      // Choosing the current language again does nothing.
      if (byte == s.Country) break;
      s.Country = byte;
      Config_Panel_Load_System_ROMs(s.Model, s.Country);
      s.Modified = 1;
      break;
    case Panel_Crtc: Crtc_Chosen(value); break;
    case Panel_Brand: s.Marque = byte, s.Modified = 1; break;
    case Panel_Memory: s.ExtensionMemory = byte, s.Modified = 1; break;
    case Panel_Video_Standard: s.VideoType = byte, s.Modified = 1; break;
    case Panel_Emulation_Mode: s.VideoDisplay = byte, s.Modified = 1; break;
    // Monitor, sound output and voice mix change the copy without raising Modified.
    case Panel_Monitor: s.Monitor = byte; break;
    case Panel_Filter: s.VideoFilter = byte, s.Modified = 1; break;
    case Panel_Sound_Output: s.SoundOutput = byte; break;
    case Panel_Voice_Mix: s.VoiceMix = byte; break;
    case Panel_Timelapse_Frequency:
      // Only the low byte is kept; the slider's range is 1 to 50.
      s.FrqTimelapse = static_cast<uint16_t>(value & 0xFF);
      Show_Timelapse();
      break;
    case Panel_Timelapse_Slots:
      // Rounded down to a multiple of 50: 637 gives 600.
      s.TimelapseMaxSnapshot = static_cast<uint16_t>(value / 50 * 50);
      Show_Timelapse();
      break;
    case Panel_Rom_List: Config_Panel_Mark_Slot(value, false); break;
    default: break;
  }
}

void Command(host::Window dialog, int control, int value) {
  ConfigPanelState& s = Config_Panel;
  // Reads the box's state after the click.
  const auto checked = [&] { return host::Control_Value(dialog, control) != 0 ? 1u : 0u; };
  switch (control) {
    case Panel_Drive_Yes:
    case Panel_Drive_No:
      s.ActiveDrive = control == Panel_Drive_Yes ? 1 : 0;
      // The system ROMs are reloaded for the new drive choice.
      Config_Panel_Load_System_ROMs(s.Model, s.Country);
      s.Modified = 1;
      break;
    case Panel_Drive_B_Yes:
    case Panel_Drive_B_No:
      s.FloppyBState = control == Panel_Drive_B_Yes ? 1 : 0;
      s.Modified = 1;
      break;
    case Panel_Sound_Init:
      // Back to the rate Defaults uses.
      s.FrqSound = 62500;
      Show_Sound_Frequency(s.FrqSound);
      s.Modified = 1;
      break;
    case Panel_Sound_Auto: {
      // Before any measurement (the machine has not run yet) there is nothing to take.
      const uint32_t hz = Config_Panel_Auto_Sound_Frequency(Emu_Measured_Cpu_Mhz.load());
      if (hz == 0) break;
      s.FrqSound = hz;
      Show_Sound_Frequency(s.FrqSound);
      s.Modified = 1;
      break;
    }
    case Panel_Emulator_Id: s.IdEmulator = checked(); break;
    case Panel_Protected_Disk: s.ProtectedDisk = checked(); break;
    case Panel_Autorun: s.AutorunBinaryFile = checked(); break;
    case Panel_Autoload:
      s.AutoloadUpdateFile = checked();
      s.Modified = 1;
      break;
    case Panel_Timelapse:
      s.ActiveTimelapse = checked();
      Show_Timelapse();
      break;
    case Panel_Rom_Load:
    case Panel_Rom_Remove:
    case Panel_Cartridge_Load:
    case Panel_Cartridge_Remove:
    case Panel_Cartridge_6128:
    case Panel_Cartridge_Plus: Config_Panel_Rom_Button(control); break;
    case Panel_Rom_List: Config_Panel_Mark_Slot(value, true); break;
    case Panel_Defaults: Defaults(); break;
    case Panel_Confirm: Confirm(dialog); break;
    case Panel_Cancel: Cancel(dialog); break;
    default: break;
  }
}

}  // namespace

uint32_t Config_Panel_Auto_Sound_Frequency(float mhz) {
  // A quarter of the CPU rate times 62,500: 4 MHz gives 62,500, and 1.6 MHz gives 25,000.
  const float hz = mhz * 62500.0f * 0.25f;
  // Zero, negative and NaN measurements all return 0; the negated comparison is what catches NaN.
  if (!(hz > 0.0f)) return 0u;
  // A host far behind or running flat out measures rates the next start would refuse
  // (a host at 40 % gives 25,000): the nearest one it takes is kept.
  if (hz < static_cast<float>(Config_Frq_Sound_Lowest)) return Config_Frq_Sound_Lowest;
  if (hz > static_cast<float>(Config_Frq_Sound_Highest)) return Config_Frq_Sound_Highest;
  return static_cast<uint32_t>(hz);
}

void Config_Panel_Copy_From_Live() {
  ConfigPanelState& s = Config_Panel;
  s.Model = Setting_Modele;
  s.Country = Setting_Country;
  s.ExtensionMemory = Setting_Extension_Memory;
  s.VideoType = Setting_Video_Type;
  s.ActiveDrive = Setting_Active_Drive;
  s.Marque = Setting_Marque;
  s.Monitor = Setting_Monitor;
  s.VideoFilter = Setting_Video_Filter;
  s.SoundOutput = Setting_Sound_Output;
  s.VoiceMix = Setting_Voice_Mix;
  s.PrinterState = Setting_Printer_State;
  s.VideoDisplay = Setting_Video_Display;
  s.IdEmulator = Setting_Id_Emulator;
  s.ProtectedDisk = Setting_Protected_Disk;
  s.FloppyBState = Setting_Floppy_B_State;
  s.TypeCartridge = Setting_Type_Cartridge;
  s.AutorunBinaryFile = Setting_Autorun_Binary_File;
  s.AutoloadUpdateFile = Setting_Autoload_Update_File;
  s.ActiveTimelapse = Setting_Active_Timelapse;
  s.FrqTimelapse = Setting_Frq_Timelapse;
  s.TimelapseMaxSnapshot = Setting_Timelapse_Max_Snapshot;
  s.FrqSound = Setting_Frq_Sound;
  Panel_Rom_System = Setting_Rom_System;
  Panel_Rom_Basic = Setting_Rom_Basic;
  Panel_Rom_Amsdos = Setting_Rom_Amsdos;
  Panel_Rom_Cartridge = Setting_Rom_Cartridge;
  Panel_Rom_Cartridge_Stand_In = Rom_Cartridge_Stand_In;
  // The whole slot table is copied.
  Panel_Slot_Paths = Setting_External_Rom;
  // CRTC type and version are turned into a table index, the reverse of Apply_To_Live.
  switch (Setting_Crtc_Type) {
    case 0: s.CrtcIndex = 0; break;
    case 1: s.CrtcIndex = Setting_Crtc_Version != 0 ? 2 : 1; break;
    case 2: s.CrtcIndex = 3; break;
    case 3: s.CrtcIndex = 5; break;
    case 4: s.CrtcIndex = 4; break;
    default: break;  // keeps the last index
  }
  // A classic model (codes 0 to 2) running on the ASIC's CRTC keeps that entry in its list.
  Classic_Asic_Kept = Setting_Modele <= 2 && Setting_Crtc_Type == 3;
}

void Config_Panel_Fill_Combos() {
  ConfigPanelState& s = Config_Panel;
  int model_position = -1;
  for (int p = 0; p < 6; ++p) {
    // A code found nowhere leaves position -1, so nothing is selected.
    if (Config_Panel_Model_Codes[p] == s.Model) model_position = p;
  }
  Fill(Panel_Model, Model_Names, model_position);

  std::vector<std::string> languages;
  // The 464 and 6128 offer all four languages, and the 664 only English, which forces Country to
  // 0. The Plus codes (4 to 6) offer three; any other code gets an empty list.
  if (s.Model == 0 || s.Model == 2) {
    languages = Language_Names;
  } else if (s.Model == 1) {
    languages = {"EN"};
    s.Country = 0;
  } else if (s.Model >= 4 && s.Model <= 6) {
    languages = {"EN", "FR", "ES"};
  }
  Fill(Panel_Language, languages, s.Country);

  Fill(Panel_Memory, Memory_Names, s.ExtensionMemory);
  Fill(Panel_Video_Standard, Video_Standard_Names, static_cast<int>(s.VideoType));
  Fill(Panel_Emulation_Mode, Emulation_Mode_Names, s.VideoDisplay);

  // The Plus models always use the ASIC; a classic model drops it unless it is kept.
  const bool plus = s.Model >= 4 && s.Model <= 6;
  if (plus) {
    s.CrtcIndex = 5;
  } else if (s.CrtcIndex == 5 && !Classic_Asic_Kept) {
    s.CrtcIndex = 0;
  }
  host::Control_Enable(Panel(), Panel_Crtc, true);
  if (s.Model <= 2) {
    std::vector<std::string> crtcs;
    const int count = Classic_Crtc_Count(s.Model);
    for (int i = 0; i < count; ++i) crtcs.push_back(Config_Panel_CRTC_Names[i].name);
    const bool asic = s.CrtcIndex == 5;
    // The kept ASIC entry comes after the classic ones and is selected at position count, which
    // Crtc_Chosen maps back to 5.
    if (asic) crtcs.push_back(Config_Panel_CRTC_Names[5].name);
    Fill(Panel_Crtc, crtcs, asic ? count : s.CrtcIndex);
  } else {
    Fill(Panel_Crtc, {Config_Panel_CRTC_Names[5].name}, 0);
    // The Plus models' single CRTC entry is shown but cannot be changed.
    host::Control_Enable(Panel(), Panel_Crtc, false);
  }

  Fill(Panel_Brand, Brand_Names, s.Marque);
  Config_Panel_Fill_Monitor_Combo();
  Fill(Panel_Filter, Filter_Names[Language()], s.VideoFilter);
  Fill(Panel_Sound_Output, Sound_Names, s.SoundOutput);
  Fill(Panel_Voice_Mix, Voice_Mix_Names, s.VoiceMix);
}

void Config_Panel_Fill_Monitor_Combo() {
  ConfigPanelState& s = Config_Panel;
  if (s.CrtcIndex == 5) {
    // The Plus list has two entries, so bit 1 is dropped.
    s.Monitor &= 1;
    Fill(Panel_Monitor, Plus_Monitor_Names[Language()], s.Monitor);
  } else {
    Fill(Panel_Monitor, Monitor_Names[Language()], s.Monitor);
  }
}

void Config_Panel_Show_Drive_Options() {
  ConfigPanelState& s = Config_Panel;
  host::Control_Enable(Panel(), Panel_Drive_B_Yes, true);
  host::Control_Enable(Panel(), Panel_Drive_B_No, true);
  host::Control_Set_Value(Panel(), Panel_Drive_B_Yes, s.FloppyBState == 1 ? 1 : 0);
  host::Control_Set_Value(Panel(), Panel_Drive_B_No, s.FloppyBState == 1 ? 0 : 1);
  // Only codes 0 and 5 (464 and 464+) let the user choose the drive. Every other model is forced
  // to drive on, except the GX4000 (code 6), which is forced off and has drive B disabled.
  const bool choice = s.Model == 0 || s.Model == 5;
  host::Control_Enable(Panel(), Panel_Drive_Yes, choice);
  host::Control_Enable(Panel(), Panel_Drive_No, choice);
  if (choice) {
    host::Control_Set_Value(Panel(), Panel_Drive_Yes, s.ActiveDrive != 0 ? 1 : 0);
    host::Control_Set_Value(Panel(), Panel_Drive_No, s.ActiveDrive != 0 ? 0 : 1);
    return;
  }
  host::Control_Set_Value(Panel(), Panel_Drive_Yes, 1);
  host::Control_Set_Value(Panel(), Panel_Drive_No, 0);
  s.ActiveDrive = 1;
  if (s.Model == 6) {
    s.ActiveDrive = 0;
    host::Control_Enable(Panel(), Panel_Drive_B_Yes, false);
    host::Control_Enable(Panel(), Panel_Drive_B_No, false);
  }
}

void Config_Panel_Apply_To_Live() {
  const ConfigPanelState& s = Config_Panel;
  Setting_Modele = s.Model;
  Setting_Country = s.Country;
  Setting_Extension_Memory = s.ExtensionMemory;
  Setting_Video_Type = static_cast<uint8_t>(s.VideoType);
  Setting_Active_Drive = s.ActiveDrive;
  // An index past the table leaves the CRTC settings unchanged.
  if (s.CrtcIndex <= 5) {
    Setting_Crtc_Type = Config_Panel_CRTC_Names[s.CrtcIndex].type;
    Setting_Crtc_Version = Config_Panel_CRTC_Names[s.CrtcIndex].version;
  }
  Setting_Marque = s.Marque;
  Setting_Monitor = s.Monitor;
  Setting_Video_Filter = s.VideoFilter;
  Setting_Sound_Output = s.SoundOutput;
  Setting_Voice_Mix = s.VoiceMix;
  Setting_Printer_State = s.PrinterState;
  Setting_Rom_System = Panel_Rom_System;
  Setting_Rom_Basic = Panel_Rom_Basic;
  Setting_Rom_Amsdos = Panel_Rom_Amsdos;
  Setting_Rom_Cartridge = Panel_Rom_Cartridge;
  Rom_Cartridge_Stand_In = Panel_Rom_Cartridge_Stand_In;
  Setting_Video_Display = s.VideoDisplay;
  Setting_Id_Emulator = s.IdEmulator;
  Setting_Protected_Disk = s.ProtectedDisk;
  Setting_Floppy_B_State = s.FloppyBState;
  Setting_Type_Cartridge = s.TypeCartridge;
  Setting_Autorun_Binary_File = s.AutorunBinaryFile;
  Setting_Autoload_Update_File = s.AutoloadUpdateFile;
  // The ring is rebuilt (and so emptied) only when its values change.
  if (Setting_Active_Timelapse != s.ActiveTimelapse || Setting_Frq_Timelapse != s.FrqTimelapse ||
      Setting_Timelapse_Max_Snapshot != s.TimelapseMaxSnapshot) {
    // The new timelapse values are stored only if the ring is allocated; otherwise the live
    // timelapse settings stay as they were.
    if (Emu_Timelapse_Alloc_Ring(s.TimelapseMaxSnapshot) == 1) {
      Setting_Active_Timelapse = s.ActiveTimelapse;
      Setting_Frq_Timelapse = s.FrqTimelapse;
      Setting_Timelapse_Max_Snapshot = s.TimelapseMaxSnapshot;
    }
  }
  // The slot table is written back whole.
  Setting_External_Rom = Panel_Slot_Paths;
  Setting_Frq_Sound = s.FrqSound;
}

void DBox_Config_Panel(const host::Event& e) {
  switch (e.type) {
    case host::Event_Type::Init: Open(e.window); break;
    case host::Event_Type::Changed:
      // A negative value means no selection and is ignored.
      if (e.value >= 0) Selection(e.control, e.value);
      break;
    case host::Event_Type::Command: Command(e.window, e.control, e.value); break;
    case host::Event_Type::Close: Cancel(e.window); break;
    default: break;
  }
}

int App_Control_Panel(host::Window owner) {
  // French layout when LANGUAGE is 0; -1 when the layout does not load.
  const auto layout = host::Load_Dialog(Setting_Language == 0 ? Panel_Dialog_French : Panel_Dialog_English);
  if (!layout) return -1;
  const int result = host::Dialog_Run(host::Spec_Of(*layout), DBox_Config_Panel, owner);
  // Ended by neither button (the window went another way): as cancelled.
  if (result != Panel_Confirm && result != Panel_Cancel) Restore_Live_Roms();
  // Cleared again, whichever way the dialog ended.
  Config_Panel_Window = 0;
  return result;
}
