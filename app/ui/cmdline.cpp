#include "app/ui/cmdline.h"

#include <cstring>
#include <filesystem>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/type_text.h"
#include "app/machine/window_services.h"
#include "app/media/media.h"
#include "app/media/rom_select.h"
#include "app/script/csl_runner.h"
#include "app/script/dispatch.h"
#include "app/ui/commands.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "app/ui/toolbar.h"
#include "core/Core.h"

CommandLineRequest Cmdline_Request;

namespace {

// The option's value, or nothing when the option is not on the line.
struct Option_Value {
  bool present = false;
  std::string value;
};

Option_Value Find(const std::string& line, const std::string& option) {
  Option_Value found;
  const size_t at = line.find(option);
  if (at == std::string::npos) return found;
  found.present = true;
  const size_t start = at + option.size();
  const size_t next = line.find("--", at + 1);
  if (next == std::string::npos) {
    found.value = line.substr(start);
  } else if (next > start) {
    // The character before the next option is its separating blank.
    found.value = line.substr(start, next - 1 - start);
  }
  return found;
}

std::string Without_Blanks(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

// A path named on the command line, made absolute against the folder the program was
// started from: what is kept of it (the cartridge, the disks and the tape in the
// configuration) names the same file at a start from another folder. "." elements go;
// ".." stay, as only the file system knows where they lead past a link.
std::string Absolute(const std::string& given) {
  const std::filesystem::path path(given);
  if (given.empty() || path.is_absolute()) return given;
  std::error_code ec;
  std::filesystem::path full = std::filesystem::current_path(ec);
  if (ec) return given;
  for (const std::filesystem::path& part : path) {
    if (part != "." && !part.empty()) full /= part;
  }
  return full.string();
}

void Apply_Init_Params() {
  Emu_Build_Init_Params();
  const CoreInitParams copy = Core_Init_Params;
  Core_Initialize_General_Data(&copy);
}

// The kind a file's name gives it, for a file whose content is of no kind: handed to the
// loader of its name, it is refused with the reason and box that loader gives it when it
// is opened from the menu.
int Kind_By_Name(const std::string& path) {
  const std::string name = File_Lower_Name(path);
  const size_t dot = name.find_last_of('.');
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  if (extension == ".dsk" || extension == ".hfe" || extension == ".ipf" || extension == ".raw") return File_Kind_DSK;
  if (extension == ".cdt") return File_Kind_CDT;
  if (extension == ".wav") return File_Kind_WAV;
  if (extension == ".sna") return File_Kind_SNA;
  if (extension == ".cpr") return File_Kind_CPR;
  return File_Kind_Unknown;
}

// A file named by "--file=" or as the whole line. The console is closed at start: a file
// that cannot be taken is said in a box as well. A cartridge is kept for after "--cpc=".
void Take_File(const std::string& path, CommandLineRequest& request, std::string& cartridge) {
  File_Check_Outcome outcome = File_Check_Outcome::Read;
  int kind = File_Check_Disk_Image(path, &outcome);
  // Refused unread (not a regular file, too large): its line and box are given.
  if (outcome == File_Check_Outcome::Refused) return;
  if (outcome == File_Check_Outcome::Unreadable) {
    Console_Print(">> ligne de commande : fichier introuvable ou illisible : " + path + "\r\n", true, true);
    App_Show_Error_Box(App_Main_Window, "Fichier introuvable ou illisible :\n" + path);
    return;
  }
  if (kind == File_Kind_Unknown) kind = Kind_By_Name(path);
  if (kind == File_Kind_Unknown) {
    Console_Print("Erreur format fichier inconnu : " + path + "\r\n", true, true);
    App_Show_Error_Box(App_Main_Window, "Erreur format fichier inconnu\n" + path);
    return;
  }
  if (kind == File_Kind_CPR) {
    cartridge = path;
    return;
  }
  request.Pending = 1;
  switch (kind) {
    case File_Kind_DSK:
    case File_Kind_HFE:
    case File_Kind_IPF: request.Disk_Path = path; break;
    case File_Kind_WAV:
    case File_Kind_CDT: request.Tape_Path = path; break;
    case File_Kind_AMSDOS_Binary: request.Binary_Path = path; break;
    case File_Kind_SNA:
      request.Snapshot_Path = path;
      if (File_Load_Snapshot(1, path) == 1) {
        Console_Print(">> ligne de commande: \r\n Load file SNA : " + path + " Ok \r\n");
      } else {
        Console_Print(">> ligne de commande : Chargement fichier SNA : " + path + " Ko \r\n", true, true);
      }
      break;
    default: break;
  }
}

// An upper ROM image by the one ROM rule (its first 16 KB, after the header of a 16,512-byte file).
void Load_Rom_Option(uint16_t slot, const std::string& path) {
  if (!Read_Rom_Image(path, Rom_External_Buffer)) {
    Console_Print(">> Erreur Chargement ROM EXTERNE n° : " + std::to_string(slot) + " - " + path + "\r\n");
    return;
  }
  Console_Print("Chargement ROM EXTERNE" + std::to_string(slot) + "OK : " + path + "\r\n");
  Core_Load_EXT_ROM(Rom_External_Buffer, slot);
}

void Crtc_Option(const std::string& value) {
  struct Choice {
    const char* text;
    uint8_t type, version;
  };
  static constexpr Choice Choices[] = {{"0", 0, 0}, {"1", 1, 0}, {"1b", 1, 1}, {"2", 2, 0}, {"4", 4, 0}};
  const std::string wanted = Without_Blanks(value);
  for (const Choice& c : Choices) {
    if (wanted != c.text) continue;
    Setting_Crtc_Type = c.type;
    Setting_Crtc_Version = c.version;
    Apply_Init_Params();
    return;
  }
}

// `cartridge`: the one "--cpr=" (or "--file=") gives, which a Plus takes in place of its
// own. True when the model switched to took it.
bool Cpc_Option(const std::string& value, const std::string& cartridge) {
  const std::string digits = Without_Blanks(value);
  if (App_Is_Decimal_Digits(digits) != 1) return false;
  // Any number of digits, leading zeros included ("04" is 4): past them, one digit at most
  // is below 7, and a number too long for any integer is no model either.
  const size_t first = digits.find_first_not_of('0');
  const std::string significant = first == std::string::npos ? "0" : digits.substr(first);
  if (significant.size() != 1) return false;
  const uint8_t model = static_cast<uint8_t>(significant[0] - '0');
  if (model >= 7 || model == 3) return false;
  // A model whose firmware cannot be read leaves the machine as it was, with its line.
  // A Plus given a cartridge runs from that one: its own need not be there.
  const bool given = model >= 4 && !cartridge.empty();
  Model_Rom_Fields live = Config_Live_Model_Fields();
  std::string why;
  if (!Config_Switch_Model(model, Setting_Country, live, Crtc_Tie::Asic_On_Plus_Only, &why,
                           given ? std::filesystem::path(cartridge) : std::filesystem::path(), 0)) {
    Console_Print(">> ligne de commande : --cpc=" + value + " : " + why + " : modèle inchangé\r\n", true, true);
    return false;
  }
  Apply_Init_Params();
  return given;
}

// `in`: the model switch already put this cartridge in the port.
void Cpr_Option(const std::string& path, bool in = false) {
  if (in) {
    Config_Cartridge_In_Force(path, 0);
  } else if (Setting_Modele < 4 || Setting_Modele > 6) {
    // Only the Plus models and the GX4000 have a cartridge port.
    Console_Print(">> ligne de commande : cartouche non chargée, ce modèle n'a pas de port cartouche : " + path + "\r\n",
                  true, true);
    App_Show_Error_Box(App_Main_Window,
                       "Cartouche non chargée : seuls les CPC Plus et la GX4000 ont un port cartouche.\n" + path);
  } else if (File_Load_Cartridge(1, path, 0) >= 1) {
    Config_Cartridge_In_Force(path, 0);
  }
  Console_Print(">> ligne de commande: \r\n Load file CPR : " + Setting_Rom_Cartridge + "...\r\n");
}

// ---- Applying (on the worker) ----

constexpr uint16_t Autostart_First_Ms = 1000, Autostart_Key_Ms = 100;

int Type(const std::string& text) { return Emu_Type_Text(text, Autostart_First_Ms, Autostart_Key_Ms, 1); }

void Load_Disk_Step(const CommandLineRequest& r) {
  int loaded = 0;
  Emu_With_Machine_Held([&] {
    loaded = File_Load_Disk(r.Drive, 1, r.Disk_Path);
  });
  if (loaded <= 0) {
    Console_Print(">> ligne de commande : Chargement fichier : " + r.Disk_Path + " Ko \r\n", true, true);
  } else {
    Console_Print(">> ligne de commande: \r\n Load file  : " + r.Disk_Path + " Ok \r\n");
  }
  App_Show_Media_Status();
}

void Load_Tape_Step(const CommandLineRequest& r) {
  int loaded = 0;
  Emu_With_Machine_Held([&] {
    loaded = File_Load_Tape(r.Tape_Path);
    if (loaded != 1) return;
    Tape_Loaded = 1;
    Window_Emu.stop_tape_sound();
    host::Control_Show(App_Main_Window, Main_Tape_Window_Id, true);
    Menu_Toolbar_Tape_Image(1);
  });
  if (loaded != 1) {
    Console_Print(">> ligne de commande : Chargement fichier Tape : " + r.Tape_Path + " Ko \r\n", true, true);
  } else {
    Console_Print(">> ligne de commande: \r\n Load file Tape : " + r.Tape_Path + " Ok \r\n");
  }
  App_Show_Media_Status();
}

void Autostart(const CommandLineRequest& r, uint16_t binary_entry) {
  if (r.Run_Name.empty() && r.Autorun != 1) return;
  if (!Emu_Wait_While_CRTC_State(2)) return;
  if (!r.Run_Name.empty()) {
    // A bar command is typed as it is; a program name is run from the disk.
    if (r.Run_Name.find('|') != std::string::npos) {
      Type(r.Run_Name);
    } else if (!r.Disk_Path.empty()) {
      Type("RUN\"" + r.Run_Name);
    }
    return;
  }
  if (r.Tape_Path.empty()) {
    // Only a binary that loaded and has an entry is called ("CALL&0" would reset).
    if (binary_entry != 0) Type(File_Call_Text(binary_entry));
    return;
  }
  uint8_t model = 0;
  if (!Emu_Run_On_UI([&model] { model = Setting_Modele; })) return;
  if (model != 0 && Type("|TAPE") != 0) return;
  if (Type("RUN\"") != 0) return;
  if (Type("") != 0) return;
  // PLAY, as its button does, when a tape is in and not already playing.
  Emu_Run_On_UI([] { App_Command(Cmd_Play); });
}

}  // namespace

std::string Cmdline_Join(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) {
    if (!line.empty()) line += ' ';
    line += arg;
  }
  return line;
}

void Cmdline_Parse(const std::string& given, CommandLineRequest& request, uint32_t pass) {
  request = CommandLineRequest{};
  Console_Print("Ligne de commande : \r\n" + given + "\r\n");
  if (given.empty()) return;
  std::string line;
  for (char c : given) {
    if (c != '"') line += c;
  }
  if (const Option_Value v = Find(line, "--config-file="); v.present) request.Config_Folder = v.value;
  if (pass == 1) return;

  std::string cartridge;
  if (const Option_Value v = Find(line, "--file="); v.present) {
    Take_File(Absolute(v.value), request, cartridge);
  } else if (line.find("--") == std::string::npos) {
    Take_File(Absolute(line), request, cartridge);
    if (!cartridge.empty()) Cpr_Option(cartridge);
    return;
  }
  if (const Option_Value v = Find(line, "--tape="); v.present) {
    request.Tape_Path = Absolute(v.value);
    request.Pending = 1;
  }
  if (const Option_Value v = Find(line, "--csl="); v.present) {
    request.CSL_Path = Absolute(v.value);
    request.Pending = 1;
    Console_Print(">> ligne de commande: \r\n Load file CSL : " + request.CSL_Path + "...\r\n");
  }
  for (uint16_t slot = 1; slot <= 15; ++slot) {
    if (const Option_Value v = Find(line, "--rom" + std::to_string(slot) + "="); v.present) request.Rom_Path[slot] = Absolute(v.value);
  }
  for (uint16_t slot = 1; slot <= 15; ++slot) {
    if (!request.Rom_Path[slot].empty()) Load_Rom_Option(slot, request.Rom_Path[slot]);
  }
  if (const Option_Value v = Find(line, "--run="); v.present) {
    request.Run_Name = v.value;
    request.Pending = 1;
    Console_Print("ligne de commande : Exec fichier " + v.value + " Ok \r\n");
  }
  if (Find(line, "--autorun").present) {
    request.Autorun = 1;
    request.Pending = 1;
  }
  if (const Option_Value v = Find(line, "--crtc="); v.present) Crtc_Option(v.value);
  if (Find(line, "--fullscreen").present) App_Toggle_Fullscreen();
  if (Find(line, "--mute").present) {
    request.Mute = 1;
    request.Pending = 1;
  }
  if (Find(line, "--joystick").present) {
    Setting_Mapping_Joystick = 1;
    Menu_Toolbar_Joystick_Image();
    Core_Mapping_Joystick(1);
  }
  if (Find(line, "--nojoystick").present) {
    Setting_Mapping_Joystick = 0;
    Menu_Toolbar_Joystick_Image();
    Core_Mapping_Joystick(0);
  }
  if (Find(line, "--keybPC").present) {
    Setting_Mapping_Clavier = 1;
    Menu_Toolbar_Keyboard_Image();
    Core_Mapping_Keyboard(1);
  }
  if (Find(line, "--keybCPC").present) {
    // Mapping by position needs a known host layout.
    if (Keyboard_Language_Index < 11) Setting_Mapping_Clavier = 0;
    Menu_Toolbar_Keyboard_Image();
    Core_Mapping_Keyboard(Setting_Mapping_Clavier != 0 ? 1 : 0);
  }
  // A cartridge named by "--file=" is loaded as "--cpr=" loads one, on the model chosen.
  if (const Option_Value v = Find(line, "--cpr="); v.present) cartridge = Absolute(v.value);
  bool in = false;
  if (const Option_Value v = Find(line, "--cpc="); v.present) in = Cpc_Option(v.value, cartridge);
  if (!cartridge.empty()) Cpr_Option(cartridge, in);
}

void Cmdline_Apply_Request(CommandLineRequest r) {
  if (r.Mute == 1) {
    // Off, whatever the sound was: "--mute" never turns it on.
    if (!Emu_Run_On_UI([] { Audio_Set_Sound_State(0); })) return;
  }
  if (!r.Disk_Path.empty() && !Emu_Run_On_UI([&r] { Load_Disk_Step(r); })) return;
  uint16_t entry = 0;
  if (!r.Binary_Path.empty()) {
    // A second of the machine's own time, so that the firmware has done starting and does
    // not clear the binary again: a host's second is far less on a slow host. A stop
    // request is seen by the step below.
    Emu_Wait_Keyboard_Or_Delay(1000000);
    const bool ran = Emu_Run_On_UI([&] {
      BinaryFileInfo info{};
      int loaded = 0;
      Emu_With_Machine_Held([&] { loaded = File_Load_Binary(r.Binary_Path, &info); });
      if (loaded != 1) {
        Console_Print(">> ligne de commande : Chargement fichier : " + r.Binary_Path + " Ko \r\n", true, true);
        return;
      }
      Console_Print(">> ligne de commande: \r\n Load file  : " + r.Binary_Path + " Ok \r\n");
      entry = info.Entry_Address;
    });
    if (!ran) return;
  }
  if (!r.Tape_Path.empty() && !Emu_Run_On_UI([&r] { Load_Tape_Step(r); })) return;
  if (!r.CSL_Path.empty() && !Emu_Run_On_UI([&r] { CSL_Run_Script_File(r.CSL_Path); })) return;
  Autostart(r, entry);
}

bool Cmdline_Start_Apply(CommandLineRequest& request) {
  if (request.Pending != 1) return false;
  request.Pending = 0;
  CommandLineRequest copy = request;
  return Emu_Start_Worker("Cmdline_Apply_Request", [copy] { Cmdline_Apply_Request(copy); });
}
