/*
 * Runs one emulation run from start to stop and sets up the core from the settings. Emu_Start
 * creates the 750 ms timer, whose handle is the running flag, then Emu_Start_Machinery initialises
 * the machine, sound, generic timer, file watch, picture and threads. Emu_Stop undoes this in
 * reverse: it clears the timer handles so every thread loop ends, joins the threads, and only then
 * releases sound and picture. Emu_Install_Window_Services routes the window's commands to these
 * routines, and any change to the core's parameters goes through a machine hold.
 */
#include "app/machine/emu_run.h"

#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "app/base/alloc.h"
#include "app/base/console.h"
#include "app/base/format.h"
#include "app/base/window_ids.h"
#include "app/config/settings.h"
#include "app/machine/csl_recorder.h"
#include "app/machine/emu_thread.h"
#include "app/machine/file_watch.h"
#include "app/machine/joystick_poll.h"
#include "app/machine/rewind.h"
#include "app/machine/status_timers.h"
#include "app/machine/tape_transport.h"
#include "app/machine/window_events.h"
#include "app/machine/window_services.h"
#include "app/sound/sound_out.h"
#include "app/video/video_out.h"

std::atomic<host::Timer> Emulation_Timer_Handle{0};
std::atomic<host::Timer> Generic_Timer_Handle{0};
std::atomic<uint32_t> Emu_Stop_Requested{0};
std::atomic<uint32_t> Emu_Paused{0};
std::atomic<uint32_t> Emu_State_Prepared{0};
std::atomic<uint64_t> Emu_Holds_Taken{0};
uint32_t Emu_Debug_Mode = 0;
std::atomic<uint32_t> Sync_Speed_Enabled{1};
std::atomic<uint32_t> Emu_Frame_Ready{0};
std::atomic<uint16_t> Emu_Lines_Per_Frame{0};
std::atomic<uint64_t> Emu_Spin_Count{0};
std::atomic<uint64_t> Emu_Idle_Ticks{0};
std::atomic<uint32_t> Sound_Enabled{1};
std::atomic<uint64_t> Emu_Frames_Presented{0};

CoreInitParams Core_Init_Params{};
CoreParamOut Core_Param_Out{};
const uint32_t* Emu_Core_Frame_Buffer = nullptr;
std::string Core_Version_Text;

namespace {

// Tag given to both Mem_Alloc and Mem_Free for the screen bitmap; the two calls must pass the same
// value.
constexpr MemCategory Category_Video = 9;

// Waits on the real clock: the virtual clock of the tests must not hold a stop.
void Pause_Ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void Set_Toolbar(int command, int image) {
  if (App_Main_Window != 0) host::Toolbar_Set_Image(App_Main_Window, Main_Toolbar_Id, command, image);
}

// Zeroes both the PSG and the tape volume and sets the sound and pause toolbar pictures; used by a
// pause and by a resume made from a stop.
void Muted_Look() {
  Audio_Set_Volume(0.0f);
  Set_Toolbar(Cmd_Sound, 43);
  Audio_Set_Tape_Volume(0.0f);
  Set_Toolbar(Cmd_Pause, 39);
}

// One cursor for each of the four PSG rings Emu_Initialize_Core takes from the core.
void Sync_All_PSG_Cursors() {
  for (uint16_t i = 0; i < 4; ++i) Audio_Sync_PSG_Write_Cursor(i);
}

// True as soon as one external ROM slot names something; an empty list or all-empty names give
// false.
bool External_Rom_Present() {
  for (const std::string& rom : Setting_External_Rom) {
    if (!rom.empty()) return true;
  }
  return false;
}

}  // namespace

// Starts from default parameters each time, so a field not set below never keeps a value from an
// earlier build. The CRTC settings are matched to the model before CRTC_Type and CRTC_Version are
// read from them.
void Emu_Build_Init_Params() {
  CoreInitParams& p = Core_Init_Params;
  p = CoreInitParams{};
  Settings_Match_Crtc_To_Model();
  p.Console_Extended_Info_Debug = Emu_Debug_Mode != 0 ? 1 : 0;
  p.Host_Keyboard_Layout = Keyboard_Language_Index;
  p.State_Joystick = static_cast<uint8_t>(Joystick_Mode.load());
  p.Mapping_Keyboard = Setting_Mapping_Clavier != 0 ? 1 : 0;
  p.Mapping_Joystick = Setting_Mapping_Joystick;
  p.Video_Type = Setting_Video_Type != 0 ? 1 : 0;
  p.CRTC_Type = Setting_Crtc_Type;
  p.CRTC_Version = Setting_Crtc_Version;
  p.Monitor_Type = Setting_Monitor;
  p.Machine_Type = Setting_Modele;
  p.CPC_Country = Setting_Country;
  p.Manufacturer_Links = Setting_Marque;
  p.Extension_Memory = Setting_Extension_Memory;
  p.Expansion_Present = External_Rom_Present() ? 1 : 0;
  p.Drive_Interface_Active = Setting_Active_Drive;
  p.Printer_State = Setting_Printer_State != 0 ? 1 : 0;
  p.Sound_Output = Setting_Sound_Output;
  p.Voice_Mix = Setting_Voice_Mix;
  p.ID_Emulator = Setting_Id_Emulator != 0 ? 1 : 0;
  // Drive B is there for 1 alone, as the window and its keys have it.
  p.Floppy_B_State = Setting_Floppy_B_State == 1 ? 1 : 0;
}

void Emu_Initialize_Core() {
  Emu_Build_Init_Params();
  Core_Initialize_Emulator(&Core_Init_Params, &Core_Param_Out);
  const CoreParamOut& out = Core_Param_Out;
  Emu_Core_Frame_Buffer = out.Frame_Buffer;
  // Re-taken on every initialisation, so the sound side reads the rings of the core as it now
  // stands.
  for (int i = 0; i < 4; ++i) {
    Audio_PSG_Rings[i] = out.Sound_Rings[i];
    Audio_PSG_Cursors[i] = out.Sound_Ring_Cursors[i];
  }
  Audio_PSG_Ring_Size = out.Sound_Ring_Size;
  Audio_Tape_Ring = out.Tape_Ring;
  Audio_Tape_Ring_Size = out.Tape_Ring_Size;
  // The deck advances this cursor; the front end only re-places it, between slices.
  Audio_Tape_Cursor = const_cast<std::atomic<uint32_t>*>(out.Tape_Ring_Cursor);
  Core_Version_Text = App_Format_Number_Locale(static_cast<int32_t>(out.Core_Version), 16);
}

bool Emu_Running() { return Emulation_Timer_Handle.load() != 0; }

void Emu_Start() {
  // Start doubles as restart: a running emulation is stopped first, and the start gives up if it
  // still counts as running afterwards.
  if (Emu_Running()) {
    Emu_Stop();
    if (Emu_Running()) return;
  }
  Console_Print("----------------------\r\n");
  Console_Print("DEBUT EMULATION\r\n", true, true);
  Status_Timers_Reset();
  // The handle is stored before the threads start, because their loops test it and would end at
  // once on 0.
  const host::Timer timer = Timer_Create_CPU(750);
  if (timer == 0) {
    Console_Print("Activation Timer KO - Code erreur : 0 - " + App_System_Error_Text(0) + "\r\n");
    return;
  }
  Emulation_Timer_Handle.store(timer);
  Console_Print(">> Activation TIMER CPU Ok \r\n");
  if (Emu_Start_Machinery() == 0) Emu_Stop();
}

int Emu_Start_Machinery() {
  if (Emu_State_Prepared.load() == 0) Emu_Initialize_Machine(0);
  if (Initialisation_Ressource_Audio(App_Main_Window) == 0) return 0;
  Console_Print(">> Création ressource sonore SDL2 - OK \r\n");
  const host::Timer generic = Timer_Create_Generic(50);
  if (generic == 0) {
    Console_Print("Activation Timer générique KO - Code erreur : 0 - " + App_System_Error_Text(0) + "\r\n");
    return 0;
  }
  Generic_Timer_Handle.store(generic);
  Console_Print(">> Activation TIMER Générique Ok \r\n");
  // The file watch starts only when the autoload setting is exactly 1; if it then fails, the whole
  // start fails.
  if (Setting_Autoload_Update_File == 1 && !File_Watch_Start()) return 0;
  if (Initialisation_ressource_graphique(App_Main_Window, Main_Video_Id) == 0) return 0;
  Console_Print(">> Creation ressource Qt OK \r\n");
  if (!Emu_Start_Threads(Setting_Video_Display)) return 0;
  Audio_Set_Sound_State(Sound_Enabled.load());
  // The first start carries out what the command line asked for, on a worker: its
  // waits and typing go on while this thread serves the window.
  Window_Notify.run_started();
  return 1;
}

void Emu_Stop() {
  Console_Print("----------------------\r\n");
  Console_Print("ARRET EMULATION\r\n", true, true);
  // setpriority returns 0 on success; the process goes back to the default priority class.
  if (setpriority(PRIO_PROCESS, 0, 0) == 0) Console_Print("Retour class process normal OK \r\n");
  // The recording's counter starts again with the next run: it ends with this one.
  CSL_End_Recording();
  // A paused run is resumed in mode 1 so the core can run on to the stop; mode 1 keeps the sound
  // muted rather than restoring it.
  if (Emu_Paused.load() == 1) Emu_Toggle_Pause(1);
  Emu_Stop_Requested.store(1);
  // Real-time wait giving the threads a moment to see the request before the timers go.
  Pause_Ms(20);
  // exchange hands the handle to a single caller, so it is deleted once. Clearing it ends every
  // loop that tests the running flag, before the join.
  if (const host::Timer timer = Emulation_Timer_Handle.exchange(0); timer != 0) {
    host::Timer_Delete(timer);
    Console_Print("Arrêt TIMER CPU Ok\r\n");
  }
  if (const host::Timer timer = Generic_Timer_Handle.exchange(0); timer != 0) {
    host::Timer_Delete(timer);
    Console_Print("Arrêt TIMER Générique Ok\r\n");
  }
  // Threads are joined before sound and picture resources are released, so none of them is still
  // using those resources when they are freed.
  Emu_Join_Threads();
  File_Watch_Stop();
  Audio_Release_PSG_Engine();
  Console_Print("Fermeture ressource sonore OK \r\n");
  Video_Release_Screen_Resources();
  Console_Print("Fermeture ressource graphique OK \r\n");
}

void Emu_Initialize_Machine(uint32_t debug_mode) {
  Emu_Debug_Mode = debug_mode;
  Tape_Play_State = 0;
  Emu_Stop_Requested.store(0);
  Emu_Paused.store(0);
  Emu_Spin_Count.store(0);
  Emu_Lines_Per_Frame.store(0);
  // A fresh machine: the captures of the last one no longer apply.
  Timelapse_Reset_Indices();
  // One picture for the program's life: a restart reuses it.
  if (Video_Screen_Pixels == nullptr) {
    // Allocated only on the first initialisation; later runs skip this block and reuse the same
    // bitmap.
    void* pixels = Mem_Alloc(Video_Screen_Bytes, Category_Video);
    if (pixels == nullptr) {
      Console_Print("Erreur Allocation mémoire fichier Buffet Vidéo...\r\n");
      App_Show_Error_Box(App_Main_Window, "Erreur lors de l'allocation mémoire du buffet vidéo\n.");
      return;
    }
    std::memset(pixels, 0, Video_Screen_Bytes);
    Video_Screen_Pixels = static_cast<uint32_t*>(pixels);
  }
  Emu_Initialize_Core();
  if (App_Main_Window != 0) Window_Notify.menu_initialize();
  Set_Toolbar(Cmd_Pause, 1);
}

void Emu_Toggle_Pause(int mode) {
  if (!Emu_Running()) return;
  // XOR flips the flag: 0 becomes 1 to pause, 1 becomes 0 to resume.
  const uint32_t paused = Emu_Paused.load() ^ 1u;
  Emu_Paused.store(paused);
  Core_Pause_Emulation(paused != 0 ? 1 : 0);
  if (paused == 1) {
    // After 20 ms the sound is muted only if the machine is still paused, since another toggle may
    // have resumed it in the meantime.
    Pause_Ms(20);
    if (Emu_Paused.load() == 1) Muted_Look();
  } else if (mode == 1) {
    Muted_Look();
  } else {
    // Cursors are re-placed before sound returns, so playback picks up where the writer now
    // stands.
    Sync_All_PSG_Cursors();
    Audio_Set_Sound_State(Sound_Enabled.load());
    Set_Toolbar(Cmd_Pause, 1);
    Emu_Timelapse_Resume();
  }
}

void Audio_Set_Sound_State(uint32_t on) { Window_Notify.sound_state(on); }

void Emu_Release_Output() {
  Audio_Release_PSG_Engine();
  Audio_Free_Owned_Rings();
  Video_Release_Screen_Resources();
  Mem_Free(Video_Screen_Pixels, Category_Video);
  Emu_Timelapse_Free_Ring();
  host::Audio_Close();
}

void Emu_Install_Window_Services() {
  Window_Emu.emu_start = Emu_Start;
  Window_Emu.emu_stop = Emu_Stop;
  Window_Emu.toggle_pause = Emu_Toggle_Pause;
  Window_Emu.paused = [] { return Emu_Paused.load(); };
  Window_Emu.running = Emu_Running;
  Window_Emu.stop_requested = [] { return Emu_Stop_Requested.load(); };
  // Emu_Build_Init_Params rewrites Core_Init_Params, which the core reads, so it runs inside the
  // hold too. The video refresh happens after the hold, outside it.
  Window_Emu.apply_init_params = [] {
    // The general data re-points the sound rings the emulation thread writes: it goes in
    // only while the machine stands at an instruction end.
    Emu_With_Machine_Held([] {
      Emu_Build_Init_Params();
      Core_Initialize_General_Data(&Core_Init_Params);
    });
    Video_Refresh_Settings();
  };
  Window_Emu.set_volume = Audio_Set_Volume;
  Window_Emu.set_tape_volume = Audio_Set_Tape_Volume;
  Window_Emu.sync_psg_cursors = Sync_All_PSG_Cursors;
  Window_Emu.sync_speed = [] { return Sync_Speed_Enabled.load(); };
  Window_Emu.set_sync_speed = [](uint32_t on) {
    // exchange returns the previous value, so only a change from 0 to 1 re-syncs; setting 1 again,
    // or setting 0, leaves the cursors alone.
    const uint32_t was = Sync_Speed_Enabled.exchange(on);
    // Back to real time: the rings were written far ahead of the voices.
    if (was == 0 && on == 1) Sync_All_PSG_Cursors();
  };
  Window_Emu.sound_enabled = [] { return Sound_Enabled.load(); };
  Window_Emu.set_sound_enabled = [](uint32_t on) { Sound_Enabled.store(on); };
  Window_Emu.start_tape_voice = Audio_Start_Tape_Voice;
  Window_Emu.stop_tape_voice = Audio_Stop_Tape_Voice;
  // The tape voice is stopped and set up again, and both fast-forward and rewind are cleared, so
  // the deck is left idle.
  Window_Emu.stop_tape_sound = [] {
    Audio_Stop_Tape_Voice();
    Audio_Init_Tape_Voice();
    Tape_Fast_Forward_State = 0;
    Tape_Rewind_State = 0;
  };
  // Stores 1, which a split video thread's emulation loop reads as a redraw request and captures
  // as a frame.
  Window_Emu.frame_ready = [] { Emu_Frame_Ready.store(1); };
  Window_Emu.timelapse_step = [](int direction) {
    // Any negative direction steps back; 0 and positive values step forward.
    if (direction < 0) {
      Emu_Timelapse_Step_Back();
    } else {
      Emu_Timelapse_Step_Forward();
    }
  };
  Window_Emu.video_resize = [](int width, int height) { Video_Resize_Screen(width, height); };
  Window_Emu.release_output = Emu_Release_Output;
}
