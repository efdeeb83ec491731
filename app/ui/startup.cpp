#include "app/ui/startup.h"

#include <cstdio>

#include "app/base/alloc.h"
#include "app/base/console.h"
#include "app/base/format.h"
#include "app/base/graph_panels.h"
#include "app/config/config.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/emu_thread.h"
#include "app/machine/window_services.h"
#include "app/media/config_load.h"
#include "app/media/media.h"
#include "app/media/rom_select.h"
#include "app/media/unsaved_media.h"
#include "app/ui/cmdline.h"
#include "app/ui/commands.h"
#include "app/ui/main_window.h"
#include "app/ui/toolbar.h"
#include "core/Core.h"
#include "host/files.h"
#include "host/host.h"

void Emu_Map_PC_Keyboard() {
  const int layout = Keyboard_Language_Index;
  for (uint16_t slot = 0; slot < 144; ++slot) {
    const uint16_t character = Core_Key_Read_MAP(slot);
    if (character == 0) continue;
    const int16_t key = host::Char_To_Key(character, layout);
    // A character no key types has no key: none is kept from a layout mapped before.
    if (key < 0) {
      Core_Key_Write_MAP(slot, 0, 0);
      continue;
    }
    Core_Key_Write_MAP(slot, static_cast<uint32_t>(key & 0xFF), static_cast<uint8_t>((key >> 8) & 0xFF));
  }
  static constexpr uint8_t Fixed[24] = {8,  9,  13, 16, 17, 18, 20, 27, 37, 38, 39,  40,
                                        46, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 110};
  for (uint16_t i = 0; i < 24; ++i) Core_Key_Write_MAP(static_cast<uint16_t>(144 + i), Fixed[i], 0);
}

void App_Follow_Keyboard_Layout() {
  const int layout = host::Keyboard_Layout_Index();
  if (layout == Keyboard_Language_Index) return;
  // The keys held were mapped for the layout before: they go up first.
  App_Release_All_Keys();
  Keyboard_Language_Index = static_cast<uint16_t>(layout);
  Emu_With_Machine_Held([] { Emu_Map_PC_Keyboard(); });
  Keys_Init_Keypad_Substitutes(layout);
  Window_Emu.apply_init_params();
  Console_Print(">> Clavier de l'hôte : disposition " + std::to_string(layout) + "\r\n");
}

void App_Init_Variables() {
  Keyboard_Language_Index = static_cast<uint16_t>(host::Keyboard_Layout_Index());
  Settings_Set_Defaults();
  Tape_Loaded = 0;
  for (int drive = 0; drive < 2; ++drive) {
    Drive_Image_Buffer[drive] = nullptr;
    Menu_Read_Side_B_State[drive] = 0;
  }
  Setting_Protected_Floppy_A = Setting_Backup_Floppy_A = 1;
  Setting_Protected_Floppy_B = Setting_Backup_Floppy_B = 1;
  for (std::string& rom : Setting_External_Rom) rom.clear();
  Cmdline_Request = CommandLineRequest{};
  Config_Not_Written.store(false);
  Emu_Initialize_Core();
  // No work folder yet: "--config-file=" may name another root, and nothing is to be
  // made or said outside the root in force.
  Emu_Map_PC_Keyboard();
  Console_Print(">> Initialisation des variables OK \r\n");
}

std::string App_Window_Title() {
  // The description reads in the chosen language; the version part is the same in both.
  const char* description = Setting_Language == 0 ? "Emulateur Amstrad CPC " : "Amstrad CPC emulator ";
  return std::string("Brantlow - ") + description + App_Version_Text + " (Core_version : " + Core_Version_Text + ")";
}

bool App_Create_Main_Window(const std::vector<std::string>& args) {
  const std::string line = Cmdline_Join(args);
  Cmdline_Parse(line, Cmdline_Request, 1);
  Emu_Create_Directories(Cmdline_Request.Config_Folder);
  Config_Copy_Shipped_Roms(Path_Shipped_Folder);
  Config_Read_File();
  // The pacing clock's rate is known exactly; a value read from the file is replaced.
  Setting_Frq_Cpu = Emu_Clock_Ticks_Per_Us();
  std::string title = App_Window_Title();
  if (title.size() > 100) title.resize(100);
  if (!App_Main_Window_Create(title)) return false;
  host::Keyboard_Layout_Set_Change_Handler(App_Follow_Keyboard_Layout);
  Init_ressource_graphique_Tape(App_Main_Window, Main_Tape_Window_Id);
  Init_ressource_graphique_CPU_Free(App_Main_Window, Main_Gauge_Id);
  Cmdline_Parse(line, Cmdline_Request, 0);
  if (Tape_Loaded == 1) {
    Window_Emu.stop_tape_sound();
    host::Control_Show(App_Main_Window, Main_Tape_Window_Id, true);
    Menu_Toolbar_Tape_Image(1);
  }
  if (Console_Is_Open.load() == 1 && Console_Window() == 0) {
    Console_Open(1);
    Core_Console_Mode(true);
  }
  Emu_Start();
  return true;
}

bool App_Start(const std::vector<std::string>& args) {
  // Until the console can be opened, what the start-up says is kept for it.
  Console_Keep_Lines_Until_Open();
  // The host's own lines (a thread it could not make, one left running) go to the console.
  host::Set_Log_Sink([](const std::string& text, bool bold, bool red) { Console_Print(text, bold, red); });
  // A program a signal ends at once, in a close that did not end, names what it leaves.
  host::Set_Unsaved_Report(Media_Unsaved_Now);
  Emu_Install_Window_Services();
  Media_Install_Window_Services();
  App_Init_Variables();
  return App_Create_Main_Window(args);
}

int App_Report_Leaks() {
  int leaks = 0;
  for (MemCategory c = 0; c < Mem_Category_Total; ++c) {
    if (Mem_Category_Count(c) == 0) continue;
    ++leaks;
    Mem_Report_Leak(c);
    std::fprintf(stderr, "brantlow: %u tracked buffer(s) of \"%s\" still held at exit\n", Mem_Category_Count(c),
                 Mem_Category_Name(c).c_str());
  }
  return leaks;
}

int App_Main(const std::vector<std::string>& args) {
  Path_Shipped_Folder = host::Shipped_Data_Folder();
  if (!App_Start(args)) return 0;
  const int code = host::Run_Loop();
  App_Report_Leaks();
  return code;
}
