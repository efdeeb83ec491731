#include "app/machine/csl_recorder.h"
#include "app/script/csl_runner.h"
#include "app/ui/commands.h"

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/config.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/debug/about_box.h"
#include "app/debug/control_panel.h"
#include "app/debug/joystick_dialog.h"
#include "app/debug/psg_bench.h"
#include "app/debug/z80_dialog.h"
#include "app/machine/emu_run.h"
#include "app/machine/file_watch.h"
#include "app/machine/snapshot_save.h"
#include "app/machine/tape_transport.h"
#include "app/machine/type_text.h"
#include "app/machine/window_services.h"
#include "app/media/blank_media.h"
#include "app/media/disk_save.h"
#include "app/media/media.h"
#include "app/media/rom_select.h"
#include "app/media/tape_writers.h"
#include "app/script/dispatch.h"
#include "app/tools/cdt_analyser.h"
#include "app/tools/dsk_analyser.h"
#include "app/tools/wav_analyser.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "app/ui/toolbar.h"
#include "core/Core.h"
#include "host/host.h"

// One value each: the whole general data, taken again while the machine runs, would
// re-point what the emulation thread is using (the sound rings among others).
void App_Core_Mapping_Keyboard(bool on) { Core_Mapping_Keyboard(on ? 1 : 0); }

void App_Core_Mapping_Joystick(uint8_t mapping) { Core_Mapping_Joystick(mapping); }

namespace {

void Show_Tape_Window(bool on) { host::Control_Show(App_Main_Window, Main_Tape_Window_Id, on); }

void Refresh_Transport_Images() {
  Menu_Toolbar_Tape_Image(1);
  Menu_Toolbar_Play_Image();
  Menu_Toolbar_Fast_Forward_Image();
  Menu_Toolbar_Rewind_Image();
  Menu_Toolbar_Stop_Image();
  Menu_Toolbar_Rec_Image();
}

// A recording in the deck is written to its file before the tape leaves or stops.
// `box`: a failed write is said in a box too (STOP; an eject or another tape asks anyway).
void Save_Recorded_Tape(bool box = false) {
  Tape_Save_Pending = 1;
  Window_Emu.save_tape_image(box);
}

void Load_Disk(uint32_t drive, int path_given, const std::filesystem::path& path) {
  // The loader sets the drive's items from the disk it puts in.
  File_Load_Disk(drive, path_given, path);
  App_Show_Media_Status();
}

void Eject_Disk(uint32_t drive) {
  // Changes that cannot be written keep the disk in the drive unless the user lets them go.
  if (File_Release_Written_Disk(drive) == 0) return;
  Window_Emu.save_media_on_exit();
  Core_Disk_Eject(drive);
  Drive_Info_Tracks[drive] = 0;
  Drive_Info_Sides[drive] = 0;
  Drive_Image_Buffer[drive] = nullptr;
  // The size goes with the image: a restart would otherwise reload a disk that is no
  // longer there, from an empty path.
  Drive_Image_Buffer_Size[drive] = 0;
  Drive_File_Path[drive].clear();
  File_Watch_Update();
  Menu_Toolbar_Drive_Image(drive, 0);
  Menu_Reset_Side_B(drive);
  // No disk, nothing protected or backed up.
  Menu_Toggle_Disk_Protection(drive, 2);
  Menu_Toggle_Disk_Backup(drive, 2);
  App_Show_Media_Status();
}

void Load_Tape_Command() {
  Window_Emu.save_media_on_exit();
  Tape_Play_State = 0;
  if (Tape_Rec_State == 1) Save_Recorded_Tape();
  Tape_Rec_State = 0;
  const int loaded = File_Load_Tape({});
  if (loaded == 1) {
    Tape_Loaded = 1;
    Window_Emu.stop_tape_sound();
    Show_Tape_Window(true);
  } else {
    // Cancelled or refused: the deck keeps the tape it had (a recording kept included).
    Emu_Refresh_Tape_Info();
    Show_Tape_Window(Tape_Loaded == 1);
  }
  Menu_Toolbar_Tape_Image(1);
  App_Show_Media_Status();
}

void Blank_Disk_Command(uint32_t drive) {
  File_Create_Blank_Disk(drive);
  Menu_Toolbar_Drive_Image(drive, 0);
  App_Show_Media_Status();
}

void Blank_Tape_Command() {
  if (Tape_Play_State == 1) {
    Window_Emu.stop_tape_voice();
    Core_Tape_STOP();
    if (Tape_Rec_State == 1) Save_Recorded_Tape();
    Tape_Play_State = 0;
    Tape_Rec_State = 0;
    Refresh_Transport_Images();
  }
  const int created = File_Create_Blank_Tape();
  Emu_Refresh_Tape_Info();
  if (created == 1) {
    // A blank tape is there to be recorded on: its protection goes.
    Tape_Loaded = 1;
    Setting_Protected_Tape = 0;
    Menu_Toggle_Tape_Protection(2);
    Window_Emu.stop_tape_sound();
  }
  Show_Tape_Window(Tape_Loaded == 1);
  Refresh_Transport_Images();
  App_Show_Media_Status();
}

void Eject_Tape() {
  Window_Emu.save_media_on_exit();
  if (Tape_Play_State == 1) {
    Window_Emu.stop_tape_voice();
    Core_Tape_STOP();
    if (Tape_Rec_State == 1) Save_Recorded_Tape();
    Refresh_Transport_Images();
  }
  // A recording that could not be written stays in the deck unless the user lets it go.
  if (File_Release_Recorded_Tape() == 0) return;
  Core_Tape_Eject();
  Emu_Refresh_Tape_Info();
  // The tape is gone for the next start too.
  Setting_File_Tape.clear();
  Tape_From_Blank = 0;
  Config_Write_File();
  Show_Tape_Window(false);
  Menu_Toolbar_Tape_Image(1);
  App_Show_Media_Status();
}

void Rec() {
  if (Tape_Loaded != 1 || Tape_Rec_State != 0) return;
  if (Setting_Protected_Tape != 0) {
    // The firmware goes on "saving" all the same: without a word the user would take
    // the tape for recorded.
    Console_Print(">> Cassette protégée en écriture : REC refusé, rien n'est enregistré : " + Setting_File_Tape + "\r\n",
                  true, true);
    host::Message_Box(App_Main_Window,
                      Setting_Language == 0
                          ? "La cassette est protégée en écriture : rien n'est enregistré.\nPour enregistrer, "
                            "décochez Protection écriture dans le menu Tape, puis appuyez de nouveau sur REC."
                          : "The tape is write-protected: nothing is recorded.\nTo record, untick Write protection "
                            "in the Tape menu, then press REC again.",
                      "Brantlow", host::Box_Icon::Warning, host::Box_Buttons::Ok);
    return;
  }
  Tape_Rec_State = 1;
  Core_Tape_REC_ON();
  Menu_Toolbar_Rec_Image();
}

void Play() {
  if (Tape_Loaded != 1 || Tape_Play_State != 0) return;
  Window_Emu.stop_tape_sound();
  Emu_With_Machine_Held([] {
    Core_Tape_Init_PLAY(0);
    Core_Tape_PLAY_ON();
  });
  Tape_Play_State = 1;
  Tape_Stop_State = 0;
  // The 464 Plus plays its tape through the machine only.
  if (Setting_Modele != 5) Window_Emu.start_tape_voice();
  Menu_Toolbar_Tape_Image(1);
  Menu_Toolbar_Play_Image();
  Menu_Toolbar_Stop_Image();
}

void Stop() {
  if (Tape_Play_State == 1) {
    Window_Emu.stop_tape_voice();
    Tape_Play_State = 0;
    Core_Tape_STOP();
    if (Tape_Rec_State == 1) Save_Recorded_Tape(true);
  } else if (Tape_Fast_Forward_State == 1 || Tape_Rewind_State == 1) {
    Tape_Fast_Forward_State = 0;
    Tape_Rewind_State = 0;
  } else {
    Tape_Stop_State ^= 1;
  }
  Tape_Rec_State = 0;
  Refresh_Transport_Images();
}

// Rewind and fast forward: with STOP down they wind at once to the file's edge,
// otherwise they arm the winding that the transport tick carries out.
void Wind(bool forward) {
  if (Tape_Play_State == 1) return;
  uint32_t& state = forward ? Tape_Fast_Forward_State : Tape_Rewind_State;
  uint32_t& other = forward ? Tape_Rewind_State : Tape_Fast_Forward_State;
  if (Tape_Stop_State == 0) {
    state ^= 1;
    other = 0;
    Menu_Toolbar_Rewind_Image();
    Menu_Toolbar_Fast_Forward_Image();
  } else if (forward) {
    Core_Tape_FF_ON(1);
  } else {
    Core_Tape_RW_ON(1);
  }
}

void Restart() {
  if (Rom_System_Loaded == 0 || Rom_Basic_Loaded == 0) {
    // The program goes on: the box says only what is missing.
    App_Show_Error_Box(App_Main_Window, "ROM(s) non présente(s). Veuillez charger une Rom valide");
    return;
  }
  CSL_End_Recording();
  Window_Emu.save_media_on_exit();
  Window_Emu.emu_start();
  // A disk without a file (from a snapshot) stays as it is: there is nothing to reload.
  if (Drive_Image_Buffer_Size[0] != 0 && !Drive_File_Path[0].empty()) Load_Disk(0, 1, Drive_File_Path[0]);
  if (Setting_Floppy_B_State == 1 && Drive_Image_Buffer_Size[1] != 0 && !Drive_File_Path[1].empty()) {
    Load_Disk(1, 1, Drive_File_Path[1]);
  }
}

void Keyboard_Mapping() {
  if (Setting_Mapping_Clavier == 0) {
    Setting_Mapping_Clavier = 1;
  } else if (Keyboard_Language_Index <= 10) {
    Setting_Mapping_Clavier = 0;
  }
  Menu_Toolbar_Keyboard_Image();
  App_Core_Mapping_Keyboard(Setting_Mapping_Clavier != 0);
}

void Volume_Item(int level) {
  Menu_Set_Volume(level);
  Window_Emu.set_volume(Setting_Vol_Sound / 10.0f);
  Menu_Toolbar_Volume_Image(Window_Emu.sound_enabled(), Setting_Vol_Sound);
}

void Cartridge_Item(int command) {
  std::filesystem::path path = host::Join_Path(Path_CPR_Folder, Cartridge_Name(command, Setting_Country));
  // A fresh install ships only the English BASIC cartridge: a missing one gives way to it.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) path = Config_Basic_Cartridge_Path(Setting_Country);
  // A failure is told by the loader's box; the machine runs on as it was.
  if (File_Load_Cartridge(1, path, 1) != 1) return;
  // Only a Plus reads a cartridge: a classic model becomes the Plus of its kind (a 464
  // the 464 Plus, the others the 6128 Plus), with the ASIC and its monitor.
  if (Setting_Modele <= 2) {
    if (Setting_Modele != 0) Setting_Active_Drive = 1;
    Setting_Modele = Setting_Modele == 0 ? 5 : 4;
    Setting_Crtc_Type = 3;
    Setting_Crtc_Version = 0;
    Setting_Monitor &= 1;
  }
  Rom_System_Loaded = Rom_Basic_Loaded = 1;
  Rom_Cartridge_Stand_In.clear();
  Setting_Rom_Cartridge = path.string();
  Setting_Type_Cartridge = 1;
  Setting_Rom_System.clear();
  Setting_Rom_Amsdos.clear();
  Setting_External_Rom[7].clear();
  Window_Emu.emu_stop();
  Window_Emu.emu_start();
}

// The control panel runs with the machine paused; its settings then reach the core, and
// a change that needs it starts the machine afresh.
void Settings() {
  // Text being typed, a script or a recording would go on into a machine the panel may
  // change: they stop first.
  CSL_End_Recording();
  Emu_Stop_Workers(Worker_Join_Ms);
  // A pause the user made stays, through a restart too.
  const bool user_paused = Window_Emu.running() && Window_Emu.paused() == 1;
  if (Window_Emu.paused() == 0) Window_Emu.toggle_pause(0);
  App_Control_Panel(App_Main_Window);
  Menu_Toolbar_Drive_Image(0, 0);
  Menu_Toolbar_Drive_Image(1, 0);
  Window_Emu.apply_init_params();
  if (Emu_Stop_Requested.load() == 1) {
    Window_Emu.toggle_pause(0);
    Window_Emu.emu_start();
    if (user_paused && Window_Emu.paused() == 0) Window_Emu.toggle_pause(0);
  } else if (!user_paused && Window_Emu.paused() == 1) {
    Window_Emu.toggle_pause(0);
  }
}

// The joystick dialog runs with the machine paused (a pause the user made stays); its
// key mapping then reaches the core and the toolbar.
void Joystick_Settings() {
  const bool pause = Window_Emu.running() && Window_Emu.paused() == 0;
  if (pause) Window_Emu.toggle_pause(0);
  App_Joystick_Dialog(App_Main_Window);
  if (pause && Window_Emu.paused() == 1) Window_Emu.toggle_pause(0);
  Menu_Toolbar_Joystick_Image();
  App_Core_Mapping_Joystick(Setting_Mapping_Joystick);
}

// The processor test and the sound generator bench drive those chips themselves, with the
// machine stopped. The machine's image is kept before and put back after, and the run
// goes on from it: the user's program, screen and media stay (a start from nothing would
// be a power-on).
template <typename Dialog>
void Run_Test_Tool(Dialog dialog) {
  std::vector<uint8_t> image;
  if (Window_Emu.running()) {
    Emu_With_Machine_Held([&image] {
      image.resize(Core_Get_Internal_Data_Size());
      Core_Get_Internal_Data(image.data(), static_cast<uint32_t>(image.size()), 0);
    });
  }
  Window_Emu.emu_stop();
  dialog(App_Main_Window);
  if (!image.empty() && Core_Set_Internal_Data(image.data(), static_cast<uint32_t>(image.size())) != 0) {
    Emu_State_Prepared.store(1);
  }
  Window_Emu.emu_start();
}

bool Item_Ticked_After_Toggle(int command) {
  const bool on = !host::Menu_Checked(App_Main_Window, command);
  host::Menu_Check(App_Main_Window, command, on);
  return on;
}

}  // namespace

std::string Cartridge_Name(int command, int country) {
  const bool plus = command == Cmd_Cartridge_Plus;
  const char* suffix = country == 1 ? "FR" : country == 2 ? "ES" : plus ? "UK" : "EN";
  return std::string(plus ? "ROM\\Burnin Rubber & Locomotive Basic_" : "ROM\\Cartouche Basic Amstrad_") + suffix + ".cpr";
}

// The WAV analyser plays through its own voice: the machine stays paused meanwhile (a
// pause the user made stays).
static void WAV_Analyser() {
  const bool pause = Window_Emu.running() && Window_Emu.paused() == 0;
  if (pause) Window_Emu.toggle_pause(0);
  Tools_WAV_Analyser_Dialog(App_Main_Window);
  if (pause && Window_Emu.paused() == 1) Window_Emu.toggle_pause(0);
}

// The CDT analyser opens the WAV analyser on its rendering: paused the same way.
static void CDT_Analyser() {
  const bool pause = Window_Emu.running() && Window_Emu.paused() == 0;
  if (pause) Window_Emu.toggle_pause(0);
  Tools_CDT_Analyser_Dialog(App_Main_Window);
  if (pause && Window_Emu.paused() == 1) Window_Emu.toggle_pause(0);
}

void App_Set_Sound_State(uint32_t on) {
  const float volume = on == 1 ? Setting_Vol_Sound / 10.0f : 0.0f;
  Window_Emu.set_sound_enabled(on);
  Window_Emu.set_volume(volume);
  Menu_Toolbar_Volume_Image(on, Setting_Vol_Sound);
  Window_Emu.set_tape_volume(volume != 0.0f ? 0.2f : 0.0f);
}

// The commands that change the machine's media or restart it end a keyboard recording
// first: its timing would not replay against what follows them.
static bool Ends_Recording(int id) {
  switch (id) {
    case Cmd_Drive_A:
    case Cmd_Drive_B:
    case Cmd_Tape:
    case Cmd_Rec:
    case Cmd_Play:
    case Cmd_Stop:
    case Cmd_Rewind:
    case Cmd_Fast_Forward:
    case Cmd_Eject_Tape:
    case Cmd_Eject_Disk_A:
    case Cmd_Eject_Disk_B: return true;
    default: return false;
  }
}

bool App_Command(int id) {
  if (Ends_Recording(id)) CSL_End_Recording();
  switch (id) {
    // ---- Toolbar ----
    case Cmd_Restart: Restart(); break;
    case Cmd_Settings: Settings(); break;
    case Cmd_Drive_A:
    case Cmd_Drive_B:
      Window_Emu.save_media_on_exit();
      Load_Disk(id == Cmd_Drive_A ? 0 : 1, 0, {});
      break;
    case Cmd_Tape: Load_Tape_Command(); break;
    case Cmd_Rec: Rec(); break;
    case Cmd_Play: Play(); break;
    case Cmd_Stop: Stop(); break;
    case Cmd_Rewind: Wind(false); break;
    case Cmd_Fast_Forward: Wind(true); break;
    case Cmd_Pause: Window_Emu.toggle_pause(0); break;
    case Cmd_About: App_About_Box(App_Main_Window); break;
    case Cmd_Keyboard: Keyboard_Mapping(); break;
    case Cmd_Joystick: Joystick_Settings(); break;
    case Cmd_Sound:
      App_Set_Sound_State(Window_Emu.sound_enabled() ^ 1);
      break;
    case Cmd_Snapshot:
      if (File_Load_Snapshot(0, {}) == 1) Window_Emu.emu_start();
      break;
    case Cmd_Cartridge: {
      std::filesystem::path chosen;
      if (File_Load_Cartridge(0, {}, 0, &chosen) == 1) {
        // The user's cartridge stays in force: a restart, and the next start, run it.
        Config_Cartridge_In_Force(chosen, 0);
        Window_Emu.emu_start();
      }
      break;
    }
    case Cmd_CSL:
      if (CSL_Recording.load() == 0 && CSL_Script_Running.load() == 0) CSL_Run_Script_File({});
      break;
    case Cmd_File: File_Load_Text_Or_Binary(); break;

    // ---- Tape menu ----
    case Cmd_WAV_Analyser: WAV_Analyser(); break;
    case Cmd_CDT_Analyser: CDT_Analyser(); break;
    case Cmd_Autoload_Tape: Setting_Autoload_Tape = Item_Ticked_After_Toggle(Cmd_Autoload_Tape) ? 1 : 0; break;
    case Cmd_Tape_Protection: Menu_Toggle_Tape_Protection(0); break;
    case Cmd_Tape_Backup: Menu_Toggle_Tape_Backup(0); break;
    case Cmd_Blank_Tape: Blank_Tape_Command(); break;
    case Cmd_Eject_Tape: Eject_Tape(); break;

    // ---- Drive menus ----
    case Cmd_DSK_Analyser_A:
    case Cmd_DSK_Analyser_B: {
      // The analyser works on its own copy of a file; the machine waits meanwhile (a
      // pause the user made stays).
      const bool pause = Window_Emu.running() && Window_Emu.paused() == 0;
      if (pause) Window_Emu.toggle_pause(0);
      Tools_DSK_Analyser_Dialog(App_Main_Window);
      if (pause && Window_Emu.paused() == 1) Window_Emu.toggle_pause(0);
      break;
    }
    case Cmd_Autoload_Disk_A:
    case Cmd_Autoload_Disk_B:
      Item_Ticked_After_Toggle(Cmd_Autoload_Disk_A);
      Setting_Autoload_Floppy = Item_Ticked_After_Toggle(Cmd_Autoload_Disk_B) ? 1 : 0;
      break;
    case Cmd_Protection_A: Menu_Toggle_Disk_Protection(0, 0); break;
    case Cmd_Protection_B: Menu_Toggle_Disk_Protection(1, 0); break;
    case Cmd_Backup_A: Menu_Toggle_Disk_Backup(0, 0); break;
    case Cmd_Backup_B: Menu_Toggle_Disk_Backup(1, 0); break;
    case Cmd_Side_B_A: Menu_Toggle_Side_B(0, 0); break;
    case Cmd_Side_B_B: Menu_Toggle_Side_B(1, 0); break;
    case Cmd_Blank_Disk_A: Blank_Disk_Command(0); break;
    case Cmd_Blank_Disk_B: Blank_Disk_Command(1); break;
    case Cmd_Eject_Disk_A: Eject_Disk(0); break;
    case Cmd_Eject_Disk_B: Eject_Disk(1); break;

    // ---- Outils, Volume, CSL, SNA, Cartouche ----
    case Cmd_Test_CPU: Run_Test_Tool(DBox_Emulation_CPU); break;
    case Cmd_Test_PSG: Run_Test_Tool(DBox_Emulation_PSG); break;
    case Cmd_Console:
      Console_Open(0);
      Console_Print("...Ouverture Console... \r\n", true, true);
      break;
    case Cmd_Volume_Max: Volume_Item(10); break;
    case Cmd_Volume_80: Volume_Item(8); break;
    case Cmd_Volume_60: Volume_Item(6); break;
    case Cmd_Volume_40: Volume_Item(4); break;
    case Cmd_Volume_20: Volume_Item(2); break;
    case Cmd_Volume_Mute: Volume_Item(0); break;
    case Cmd_CSL_Create: CSL_Begin_Recording(); break;
    case Cmd_CSL_Stop:
      CSL_End_Recording();
      CSL_Stop_Scripts();
      break;
    case Cmd_SSM: Emu_SSM_Enabled.store(Item_Ticked_After_Toggle(Cmd_SSM) ? 1 : 0); break;
    case Cmd_Save_Snapshot: Emu_Save_Snapshot({}, 1); break;
    case Cmd_Cartridge_Plus:
    case Cmd_Cartridge_6128: Cartridge_Item(id); break;
    default: return false;
  }
  return true;
}
