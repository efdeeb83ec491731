#include "app/machine/csl_recorder.h"
#include "app/script/csl_runner.h"
#include "app/ui/main_window.h"

#include <functional>
#include <string>
#include <utility>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/config.h"
#include "app/config/settings.h"
#include "app/debug/joystick_dialog.h"
#include "app/machine/type_text.h"
#include "app/machine/window_events.h"
#include "app/machine/window_services.h"
#include "app/media/disk_save.h"
#include "app/media/media.h"
#include "app/media/sniff.h"
#include "app/media/tape_writers.h"
#include "app/script/dispatch.h"
#include "app/ui/cmdline.h"
#include "app/ui/commands.h"
#include "app/ui/menu_ticks.h"
#include "app/ui/toolbar.h"
#include "core/Core.h"
#include "host/host.h"

Window_Outer_Size Window_Base_Rect;
uint32_t App_Restore_Placement = 0;
uint32_t App_Minimized = 0;
uint32_t App_Paused_Before_Minimize = 0;

namespace {

// The window size to come back to when full screen ends.
int g_saved_width = 0, g_saved_height = 0;

// Right clicks on toolbar buttons: the menu popup each one opens.
struct Popup_Of_Button {
  int command, popup;
};
constexpr Popup_Of_Button Button_Popups[] = {
    {Cmd_Tape, Popup_Tape},     {Cmd_Drive_A, Popup_Floppy_A}, {Cmd_Tools, Popup_Outils},
    {Cmd_Sound, Popup_Volume},  {Cmd_Drive_B, Popup_Floppy_B}, {Cmd_CSL, Popup_CSL},
    {Cmd_Snapshot, Popup_SNA},  {Cmd_Cartridge, Popup_Cartouche},
};

void Right_Click(const host::Event& e) {
  for (const auto& p : Button_Popups) {
    if (p.command == e.control) {
      host::Menu_Show_Popup(App_Main_Window, p.popup, e.x, e.y);
      return;
    }
  }
  if (e.control == Cmd_Joystick) {
    // Mapping off and back on to the layout it had; a first use turns layout 1 on.
    if (Setting_Mapping_Joystick != 0) {
      Setting_Last_Mapping_Joystick = Setting_Mapping_Joystick;
      Setting_Mapping_Joystick = 0;
    } else {
      if (Setting_Last_Mapping_Joystick == 0) Setting_Last_Mapping_Joystick = 1;
      Setting_Mapping_Joystick = Setting_Last_Mapping_Joystick;
    }
    Menu_Toolbar_Joystick_Image();
    App_Core_Mapping_Joystick(Setting_Mapping_Joystick);
  } else if (e.control == Cmd_Restart) {
    if (Window_Emu.running()) {
      CSL_End_Recording();
      CSL_Stop_Scripts();
      Emu_Stop_Workers_Named("Thread_Type_Text_File", Worker_Join_Ms);
      Core_Soft_Reset();
    }
  }
}

void Minimized(bool minimized) {
  if (minimized) {
    App_Minimized = 1;
    App_Paused_Before_Minimize = Window_Emu.paused();
    if (App_Paused_Before_Minimize == 0) Window_Emu.toggle_pause(0);
    return;
  }
  // Resume only a pause the minimise made.
  if (App_Minimized == 1 && App_Paused_Before_Minimize == 0) Window_Emu.toggle_pause(0);
  App_Minimized = 0;
  App_Paused_Before_Minimize = Window_Emu.paused();
}

// Files rewritten by another program are reloaded when the window gets the focus back,
// snapshot first, then drive A, then drive B, each after its own 150 ms so the writer
// has finished. The waits run on a timer: the window keeps answering meanwhile.
void Reload_Later(int order, std::function<void()> reload) {
  host::Timer_Create(static_cast<uint32_t>(150 * order), 0, [reload = std::move(reload)] {
    host::Post([reload] {
      if (App_Main_Window != 0) reload();
    });
  });
}

void Focus_In() { App_Serve_Watched_Files(); }

std::string Media_Name(const std::string& path) {
  return path.empty() ? std::string("-") : host::File_Name_Of(path);
}

// A disk without a file (it came with a snapshot) says so: nothing would be written to
// the file the drive had before.
// An empty drive shows "-" even while it keeps the name of a disk the configuration names
// but did not load (AUTOLOAD FLOPPY=0): that name is only remembered for the next start.
std::string Drive_Name(uint32_t drive) {
  if (Drive_Image_Buffer[drive] == nullptr) return Media_Name(std::string());
  if (File_Disk_Has_No_File(drive)) return Setting_Language == 0 ? "(instantané, sans fichier)" : "(snapshot, no file)";
  return Media_Name(Drive_File_Path[drive]);
}

}  // namespace

namespace {

// The window answers what the families below it raise (window_events.h) from the moment
// its code is part of the program: the table is filled while the program's statics are
// made, before anything can raise.
[[maybe_unused]] const bool Window_Events_Answered = [] {
  Window_Notify.media_status = App_Show_Media_Status;
  Window_Notify.menu_initialize = Menu_Initialize_Window;
  Window_Notify.reset_side_b = Menu_Reset_Side_B;
  Window_Notify.side_b = Menu_Toggle_Side_B;
  Window_Notify.disk_protection = Menu_Toggle_Disk_Protection;
  Window_Notify.disk_backup = Menu_Toggle_Disk_Backup;
  Window_Notify.drive_image = Menu_Toolbar_Drive_Image;
  Window_Notify.tape_image = Menu_Toolbar_Tape_Image;
  Window_Notify.play_image = Menu_Toolbar_Play_Image;
  Window_Notify.rec_image = Menu_Toolbar_Rec_Image;
  Window_Notify.stop_image = Menu_Toolbar_Stop_Image;
  Window_Notify.rewind_image = Menu_Toolbar_Rewind_Image;
  Window_Notify.fast_forward_image = Menu_Toolbar_Fast_Forward_Image;
  Window_Notify.status_text = [](int part, const std::string& text) { Menu_Status_Bar_Set_Text(part, text); };
  Window_Notify.sound_state = App_Set_Sound_State;
  Window_Notify.command = [](int id) { App_Command(id); };
  Window_Notify.run_started = [] { Cmdline_Start_Apply(Cmdline_Request); };
  Window_Notify.serve_watched_files = App_Serve_Watched_Files;
  Window_Notify.close = App_Main_Window_Destroy;
  return true;
}();

}  // namespace

void App_Serve_Watched_Files() {
  int order = 0;
  if (Watch_Snapshot_Changed.exchange(0) == 1) {
    Console_Print(">> SETFOCUS - Rechargement SNA : " + Snapshot_Last_File + "\r\n");
    const std::string path = Snapshot_Last_File;
    Reload_Later(++order, [path] {
      if (File_Load_Snapshot(1, path) == 1) Window_Emu.emu_start();
    });
  }
  for (uint32_t drive = 0; drive < 2; ++drive) {
    if (Watch_Disk_Changed[drive].exchange(0) != 1) continue;
    const std::string path = Drive_File_Path[drive];
    Console_Print(std::string(">> SETFOCUS - Rechargement DSK - Lecteur ") + (drive == 0 ? "A" : "B") + " : " + path +
                  "\r\n");
    Reload_Later(++order, [drive] {
      File_Reload_Disk(drive);
      Menu_Toolbar_Drive_Image(drive, 0);
      App_Show_Media_Status();
    });
  }
}

int App_Client_Width() { return Setting_Screen_Width; }
int App_Client_Height() { return Setting_Screen_Height + Main_Toolbar_Height + Main_Status_Height; }

void App_Layout_Children(int width, int height) {
  const host::Window w = App_Main_Window;
  if (App_Fullscreen == 0) {
    host::Control_Show(w, Main_Toolbar_Id, true);
    host::Control_Show(w, Main_Status_Id, true);
    host::Control_Show(w, Main_Gauge_Id, true);
    host::Control_Move(w, Main_Toolbar_Id, 0, 0, width, Main_Toolbar_Height);
    host::Control_Move(w, Main_Status_Id, 0, height - Main_Status_Height, width, Main_Status_Height);
    host::Control_Move(w, Main_Gauge_Id, 6, height - Main_Status_Height + 3, 70, 14);
    host::Control_Move(w, Main_Video_Id, 0, Main_Toolbar_Height, width, height - Main_Toolbar_Height - Main_Status_Height);
  } else {
    host::Control_Show(w, Main_Toolbar_Id, false);
    host::Control_Show(w, Main_Status_Id, false);
    host::Control_Show(w, Main_Gauge_Id, false);
    host::Control_Show(w, Main_Tape_Window_Id, false);
    host::Control_Move(w, Main_Video_Id, 0, 0, width, height);
  }
  const host::Rect_I video = host::Control_Rect(w, Main_Video_Id);
  // Only a real change of the picture's size rescales it.
  if (video.width > 0 && video.height > 0 &&
      (video.width != Setting_Screen_Width || video.height != Setting_Screen_Height)) {
    Window_Emu.video_resize(video.width, video.height);
  }
}

Window_Outer_Size App_Window_Zoom_Size(Window_Outer_Size base, int size) {
  const auto times = [](int value, float factor) { return static_cast<int>(static_cast<float>(value) * factor); };
  switch (size) {
    case 1: return {times(base.width, 1.25f), times(base.height, 1.21875f)};
    case 2: return {times(base.width, 1.5f), times(base.height, 1.4325f)};
    default: return base;
  }
}

void App_Apply_Window_Zoom(host::Window window, int size) {
  if (App_Fullscreen == 1 || window == 0 || Window_Base_Rect.width <= 0) return;
  const Window_Outer_Size outer = App_Window_Zoom_Size(Window_Base_Rect, size);
  const int width = outer.width - App_Window_Frame_Width, height = outer.height - App_Window_Frame_Height;
  host::Window_Resize(window, width, height);
  App_Layout_Children(width, height);
}

void App_Toggle_Fullscreen() {
  const host::Window w = App_Main_Window;
  if (App_Fullscreen == 0) {
    const auto [width, height] = host::Window_Size(w);
    g_saved_width = width;
    g_saved_height = height;
    App_Fullscreen = 1;
    App_Restore_Placement = 1;
    host::Window_Set_Fullscreen(w, true);
    const auto [fw, fh] = host::Window_Size(w);
    App_Layout_Children(fw, fh);
  } else {
    App_Fullscreen = 0;
    host::Window_Set_Fullscreen(w, false);
    if (App_Restore_Placement == 1 && g_saved_width > 0) {
      host::Window_Resize(w, g_saved_width, g_saved_height);
      App_Restore_Placement = 0;
    }
    const auto [width, height] = host::Window_Size(w);
    App_Layout_Children(width, height);
    if (Tape_Loaded == 1) host::Control_Show(w, Main_Tape_Window_Id, true);
  }
}

void App_Show_Media_Status() {
  std::string text = "A: " + Drive_Name(0);
  if (Setting_Floppy_B_State == 1) text += "  B: " + Drive_Name(1);
  if (Tape_Loaded == 1) text += "  K7: " + Media_Name(Setting_File_Tape);
  Menu_Status_Bar_Set_Text(Main_Status_Media_Part, text);
  // A backup copy is made beside the loaded file: a disk without one has none to make.
  host::Menu_Enable(App_Main_Window, Cmd_Backup_A, !File_Disk_Has_No_File(0));
  host::Menu_Enable(App_Main_Window, Cmd_Backup_B, !File_Disk_Has_No_File(1));
}

bool App_Main_Window_Create(const std::string& title) {
  host::Window_Spec spec;
  spec.title = title;
  spec.width = App_Client_Width();
  spec.height = App_Client_Height();
  const int status_y = spec.height - Main_Status_Height;
  spec.controls = {
      {Main_Status_Id, host::Kind::Status_Bar, "", 0, status_y, spec.width, Main_Status_Height},
      {Main_Gauge_Id, host::Kind::Drawing_Panel, "", 6, status_y + 3, 70, 14},
  };
  App_Main_Window = host::Window_Open(spec, App_Main_Window_Proc);
  if (App_Main_Window == 0) return false;
  Window_Base_Rect = {spec.width + App_Window_Frame_Width, spec.height + App_Window_Frame_Height};
  host::Status_Set_Parts(App_Main_Window, Main_Status_Id, {80, 420, -1, 180, -1});
  host::Control_Set_Font(App_Main_Window, Main_Status_Id, {"Consolas", 12, false});
  if (!Menu_Create_Toolbar(App_Main_Window)) return false;
  if (!host::Control_Add(App_Main_Window, {Main_Video_Id, host::Kind::Video_View, "", 0, Main_Toolbar_Height,
                                           Setting_Screen_Width, Setting_Screen_Height, host::Style_Accept_Files})) {
    App_Show_Error_Box(App_Main_Window, "Création fenetre graphique part 2\nL'application va se terminer");
    host::Quit(1);
    return false;
  }
  if (auto table = host::Load_Accelerators(109)) host::Accelerators_Attach(App_Main_Window, *table);
  Keys_Init_Keypad_Substitutes(Keyboard_Language_Index);
  Config_Joystick_Detect();
  Menu_Initialize_Window();
  App_Show_Media_Status();
  if (Setting_Windows_Size != 0) App_Apply_Window_Zoom(App_Main_Window, Setting_Windows_Size);
  return true;
}

void App_Main_Window_Proc(const host::Event& e) {
  switch (e.type) {
    case host::Event_Type::Command: App_Command(e.control); break;
    case host::Event_Type::Key: App_Key(e.key); break;
    case host::Event_Type::Right_Click: Right_Click(e); break;
    case host::Event_Type::Drop:
      // One after the other, in the order of the drop.
      for (const auto& file : e.files) {
        if (!file.empty()) File_Dispatch_By_Extension(file);
      }
      break;
    case host::Event_Type::Focus_In: Focus_In(); break;
    case host::Event_Type::Focus_Out: App_Release_All_Keys(); break;
    case host::Event_Type::Resized: App_Layout_Children(e.x, e.y); break;
    case host::Event_Type::Minimized: Minimized(true); break;
    case host::Event_Type::Restored: Minimized(false); break;
    case host::Event_Type::Joysticks_Changed:
      Config_Joystick_Detect();
      Menu_Toolbar_Joystick_Image();
      break;
    case host::Event_Type::Close: Window_Emu.close_window(); break;
    default: break;
  }
}

void App_Main_Window_Destroy() {
  // Changed disks first, while the program can still go on: one that cannot be written
  // is tried again, saved under another name or let go, or the window stays.
  if (File_Write_Disks_Before_Exit() == 0) return;
  // A recording the same way: it reaches its file, another one, or is let go by the
  // user, and ends there; going back leaves the deck recording.
  if (File_Write_Tape_Before_Exit() == 0) return;
  // Typing, script and command-line workers first: they would otherwise wait on this
  // window. A recording is written while the machine still exists.
  CSL_End_Recording();
  Emu_Stop_Workers(Worker_Join_Ms);
  Window_Emu.emu_stop();
  Config_Write_File();
  Window_Emu.save_media_on_exit();
  Console_Close();
  Window_Emu.release_output();
  const host::Window w = App_Main_Window;
  App_Main_Window = 0;
  host::Window_Close(w);
  host::Quit(0);
}
