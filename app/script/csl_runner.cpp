#include "app/script/csl_runner.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <thread>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/base/window_ids.h"
#include "app/config/config.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/machine/snapshot_save.h"
#include "app/machine/status_timers.h"
#include "app/machine/type_text.h"
#include "app/machine/window_events.h"
#include "app/machine/window_services.h"
#include "app/media/media.h"
#include "app/media/rom_select.h"
#include "app/script/csl_parser.h"
#include "app/script/dispatch.h"
#include "app/video/screenshot.h"
#include "core/Core.h"
#include "host/files.h"
#include "host/host.h"

std::filesystem::path Path_Last_CSL_Folder;
const char* const CSL_Worker_Name = "Thread_CSL_Script";
std::atomic<int> CSL_Last_Script_Result{-1};
std::atomic<int> CSL_Last_Script_Faults{0};

namespace {

// Faults of the script started on its own and of those it loads.
std::atomic<int> g_faults{0};

// Counted, not set: a nested script that ends leaves its caller shown as running.
class Running_Mark {
 public:
  Running_Mark() { CSL_Script_Running.fetch_add(1); }
  ~Running_Mark() { CSL_Script_Running.fetch_sub(1); }
  Running_Mark(const Running_Mark&) = delete;
  Running_Mark& operator=(const Running_Mark&) = delete;
};

std::string Folder_Text(const std::filesystem::path& folder) {
  std::string text = folder.string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

// No command needs a longer line; a file without line feeds would otherwise be read
// whole into one line.
constexpr size_t Script_Line_Max = 65536;

enum class Line_Read : uint8_t { Line, End, Too_Long };

// The next line without its end; Too_Long once it passes Script_Line_Max bytes (the rest
// is not read). A line ends at a line feed, a carriage return, or both in that order:
// scripts come written on every kind of system, and one saved with carriage returns
// alone would otherwise be a single line that runs nothing.
Line_Read Read_Script_Line(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf* buffer = in.rdbuf();
  for (;;) {
    int c = 0;
    try {
      c = buffer->sbumpc();
      if (c == '\r' && buffer->sgetc() == '\n') buffer->sbumpc();
    } catch (const std::ios_base::failure&) {
      // The file buffer throws on a read error (a folder named as the script): the
      // caller reports the stream as unreadable.
      in.setstate(std::ios_base::badbit);
      return Line_Read::End;
    }
    if (c == std::char_traits<char>::eof()) return line.empty() ? Line_Read::End : Line_Read::Line;
    if (c == '\n' || c == '\r') return Line_Read::Line;
    if (line.size() == Script_Line_Max) return Line_Read::Too_Long;
    line += static_cast<char>(c);
  }
}

// A folder or name as a script writes it: separators of either kind.
std::string Native(const std::string& text) { return host::Native_Path(text); }

// Scripts come from a system whose file names ignore case: a name that does not exist as
// written is looked for in its folder with any case.
std::filesystem::path Resolve(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return path;
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::string name = path.filename().string();
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (host::Equal_No_Case(it->path().filename().string(), name)) return it->path();
  }
  return path;
}

// A number argument as a signed 32-bit value; one that does not fit is no number.
bool Number_Value(const std::string& text, int64_t& value) {
  if (!CSL_Is_Number(text) || text.size() > 10) return false;
  value = std::stoll(text);
  return value <= INT32_MAX;
}

// Digits that make no signed 32-bit value: a number, but past every range.
bool Number_Too_Large(const std::string& text) {
  int64_t value = 0;
  return CSL_Is_Number(text) && !Number_Value(text, value);
}

// How an odd line names an argument that is no number, or none.
std::string No_Number(const std::string& command, const std::string& argument) {
  return argument.empty() ? command + " sans argument" : command + " : '" + argument + "' n'est pas un nombre";
}

// A stop's box with why its loader refused the file after it (when it said why): the box
// a script leaves on the screen tells the user what to mend.
std::string With_Reason(const std::string& box, const std::string& reason) {
  return reason.empty() ? box : box + "\r\n(" + reason + ")";
}

// Script bytes are 8-bit characters: typed text is handed on as UTF-8.
std::string Utf8_From_Bytes(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

// The first "\\(" of typed text that starts no key token, up to its ")" (or its end);
// empty when every one does. Typed as it stands it would give other keys than asked.
std::string Unknown_Key_Token(const std::string& text) {
  for (size_t at = text.find("\\("); at != std::string::npos; at = text.find("\\(", at + 1)) {
    bool known = false;
    for (const KeyTokenEntry& entry : Key_Token_Table) {
      if (text.compare(at, std::strlen(entry.Token), entry.Token) == 0) known = true;
    }
    if (known) continue;
    const size_t close = text.find(')', at + 2);
    return text.substr(at, close == std::string::npos ? std::string::npos : close + 1 - at);
  }
  return {};
}

class Runner {
 public:
  Runner(std::filesystem::path path, int depth) : path_(std::move(path)), depth_(depth) {}
  int Run();

 private:
  enum class Outcome { Next, Error, End };

  Outcome Execute(uint16_t id, const std::string& a1, const std::string& a2, const std::string& a3);
  Outcome Fail(const std::string& line, const std::string& box);
  // A line the script cannot carry out as written: logged with the script's name and
  // line number, counted against the run; the script goes on.
  void Fault(const std::string& reason);
  // A line carried out with the meaning its command gives an odd argument (a default, a
  // piece passed over, the argument ignored): one ordinary line says what was odd and
  // what was done. Not a fault: scripts written for other programs rely on these.
  void Odd(const std::string& what) { Console_Print(">> CSL : " + Place() + " : " + what + "\r\n"); }
  // A number no command can take (past 32 bits, a CRTC past 4, more than 16 keyboard
  // rows) stops the script: no meaning of it would be the one the script asked for.
  Outcome Out_Of_Range(const std::string& command, const std::string& argument, const std::string& range) {
    return Fail(">> CSL : " + command + " : argument hors limites : '" + argument + "' (" + range + ")\r\n",
                "CSL : Argument hors limites : " + command + " " + argument + ".\r\nArret du script.");
  }
  // Where a stopping error or a fault happened.
  std::string Place() const { return path_.string() + " ligne " + std::to_string(line_number_); }
  // The place and the command of a stop, as a report names them.
  std::string Stop_Place() const { return command_.empty() ? Place() : Place() + " : " + command_; }
  // Runs `task` on the window thread; false when the worker was asked to stop.
  bool On_UI(const std::function<void()>& task) { return Emu_Run_On_UI(task); }
  bool On_UI_Held(const std::function<void()>& task) {
    return Emu_Run_On_UI([&task] { Emu_With_Machine_Held(task); });
  }
  bool Apply_Settings() {
    return On_UI_Held([] { Window_Emu.apply_init_params(); });
  }
  bool Stopping() const { return Emu_Worker_Stop_Asked() || Emu_Abort_Key.load() != 0; }

  Outcome Reset(const std::string& a1);
  Outcome Crtc_Select(const std::string& a1);
  Outcome Wait(const std::string& a1);
  Outcome Key_From_File(const std::string& a1);
  Outcome Disk_Insert(const std::string& a1, const std::string& a2);
  Outcome Tape_Insert(const std::string& a1);
  Outcome Snapshot_Load(const std::string& a1);
  Outcome Key_Delay(const std::string& a1, const std::string& a2, const std::string& a3);
  Outcome Wait_Drive(const std::string& a1);
  Outcome Screenshot(const std::string& a1);
  Outcome Snapshot(const std::string& a1);
  Outcome Csl_Load(const std::string& a1);
  Outcome Keyboard_Write(const std::string& a1);
  Outcome Cpc_Model(const std::string& a1);
  Outcome Memory_Exp(const std::string& a1);
  Outcome Rom_Config(const std::string& a1, const std::string& a2, const std::string& a3);

  std::filesystem::path path_;
  int depth_;
  size_t line_number_ = 0;
  std::string command_;  // the command text of the line being carried out
  std::string disk_folder_ = Folder_Text(Path_Disk_Folder);
  std::string tape_folder_ = Folder_Text(Path_Tape_Folder);
  std::string snapshot_folder_ = Folder_Text(Path_SNA_Folder);
  std::string screenshot_folder_ = Folder_Text(Path_Screen_Folder);
  std::string rom_folder_ = Folder_Text(Path_ROM_Folder);
  const std::string script_folder_ = Folder_Text(Path_CSL_Folder);
  const std::string text_folder_ = Folder_Text(Path_File_Folder);
  uint64_t key_hold_ = 100000, gap_ = 100000, return_hold_ = 100000;
  uint32_t drive_ = 0;
  std::string screenshot_name_, snapshot_name_;
};

int Runner::Run() {
  Console_Print(">> CSL : Début Thread Lecture fichier Script OK ! \r\n");
  CSL_Publish_Names({}, {});
  // Only a regular file: a FIFO would hold the worker until a writer came, a device
  // never end.
  host::Open_Status status;
  const std::unique_ptr<std::istream> opened = host::Open_Regular_Stream(path_, UINT64_MAX, &status);
  if (opened == nullptr) {
    if (status.refusal == host::Open_Refusal::Not_Regular) {
      Console_Print(File_Refusal_Line(path_, status, 0), true, true);
      Fault("script non lu");
    } else {
      Console_Print(">> CSL : Ouverture du fichier script impossible : " + path_.string() + "\r\n", true, true);
      g_faults.fetch_add(1);
    }
    return 1;
  }
  std::istream& in = *opened;
  Running_Mark running;
  Console_Print("*************** DEBUT LECTURE FICHIER SCRIPT ***************\r\n");
  bool version = false;
  std::string line;
  Line_Read read = Line_Read::Line;
  while (!Stopping() && (read = Read_Script_Line(in, line)) != Line_Read::End) {
    ++line_number_;
    command_.clear();
    if (read == Line_Read::Too_Long) {
      Fail(">> CSL : Ligne " + std::to_string(line_number_) + " trop longue (plus de " + std::to_string(Script_Line_Max) +
               " caractères)\r\n",
           "CSL : Ligne " + std::to_string(line_number_) + " trop longue.\r\nArret du script.");
      return 0;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    const std::string text = CSL_Command_Text(line);
    if (!version) {
      // The first command text must be "csl_version " with a version other than 0.
      const bool named = text.find("csl_version ") != std::string::npos;
      double number = 0;
      if (named && line.size() > 12) number = std::strtod(line.c_str() + 12, nullptr);
      if (!named || !(number != 0)) {
        Console_Print("Fichier CSL invalide ! \r\n");
        Console_Print(">> CSL : Arrêt du script " + Place() + " : " + text + "\r\n", true, true);
        g_faults.fetch_add(1);
        On_UI([] { App_Show_Error_Box(App_Main_Window, "CSL : Fichier CSL invalide.\r\nArret du script."); });
        return 0;
      }
      version = true;
      continue;
    }
    std::string a1, a2, a3;
    const uint16_t id = CSL_Parse_Line(text, a1, a2, a3);
    command_ = text.substr(0, text.find_last_not_of(" \t") + 1);
    if (const size_t first = command_.find_first_not_of(" \t"); first != std::string::npos) command_.erase(0, first);
    if (id == 0) {
      if (text.find_first_not_of(" \t") != std::string::npos) Fault("commande inconnue : " + text);
      continue;
    }
    const Outcome outcome = Execute(id, a1, a2, a3);
    if (outcome == Outcome::Error) return 0;
    if (outcome == Outcome::End) break;
  }
  if (in.bad()) {
    Fault("lecture du fichier impossible");
  } else if (!version && !Stopping()) {
    Fault("pas de ligne csl_version, le script est vide");
  }
  Console_Print(">> CSL : Fin Thread Lecture fichier Script OK ! \r\n");
  return 1;
}

Runner::Outcome Runner::Fail(const std::string& line, const std::string& box) {
  Console_Print(line, true, true);
  Console_Print(">> CSL : Arrêt du script " + Stop_Place() + "\r\n", true, true);
  g_faults.fetch_add(1);
  On_UI([&box] { App_Show_Error_Box(App_Main_Window, box); });
  return Outcome::Error;
}

void Runner::Fault(const std::string& reason) {
  Console_Print(">> CSL : " + Place() + " : " + reason + "\r\n", true, true);
  g_faults.fetch_add(1);
}

Runner::Outcome Runner::Execute(uint16_t id, const std::string& a1, const std::string& a2, const std::string& a3) {
  // A wait that gave up because the worker must stop ends the script; one cut short by
  // Esc ends it before the next line.
  const auto waited = [](bool) { return Emu_Worker_Stop_Asked() ? Outcome::End : Outcome::Next; };
  switch (id) {
    case Csl_Reset: return Reset(a1);
    case Csl_Crtc_Select: return Crtc_Select(a1);
    case Csl_Disk_Insert: return Disk_Insert(a1, a2);
    case Csl_Disk_Dir:
      Console_Print(">> CSL : DISK_DIR \r\n");
      disk_folder_ = Native(a1);
      return Outcome::Next;
    case Csl_Tape_Insert: return Tape_Insert(a1);
    case Csl_Tape_Dir:
      Console_Print(">> CSL : TAPE_DIR \r\n");
      tape_folder_ = Native(a1);
      return Outcome::Next;
    // The transport keys take no argument: one there is passed over.
    case Csl_Tape_Play:
      Console_Print(">> CSL : TAPE_PLAY \r\n");
      if (!a1.empty()) Odd("tape_play : argument '" + a1 + "' ignoré");
      return On_UI([] { Window_Notify.command(Cmd_Play); }) ? Outcome::Next : Outcome::End;
    case Csl_Tape_Stop:
      Console_Print(">> CSL : TAPE_STOP \r\n");
      if (!a1.empty()) Odd("tape_stop : argument '" + a1 + "' ignoré");
      return On_UI([] { Window_Notify.command(Cmd_Stop); }) ? Outcome::Next : Outcome::End;
    case Csl_Tape_Rewind:
      Console_Print(">> CSL : TAPE_REWIND \r\n");
      if (!a1.empty()) Odd("tape_rewind : argument '" + a1 + "' ignoré");
      return On_UI([] { Window_Notify.command(Cmd_Rewind); }) ? Outcome::Next : Outcome::End;
    case Csl_Snapshot_Load: return Snapshot_Load(a1);
    case Csl_Snapshot_Dir:
      Console_Print(">> CSL : SNAPSHOT_DIR \r\n");
      snapshot_folder_ = Native(a1);
      return Outcome::Next;
    case Csl_Key_Delay: return Key_Delay(a1, a2, a3);
    case Csl_Key_Output: {
      Console_Print(">> CSL : KEY_OUTPUT \r\n");
      // A backslash that starts no key token is typed as it stands, with what follows it.
      const std::string unknown = Unknown_Key_Token(a1);
      if (!unknown.empty()) Odd("key_output : '" + unknown + "' n'est pas une touche de la table : tapé caractère par caractère");
      Emu_Type_Text_With_Keys_By_Character(Utf8_From_Bytes(a1), key_hold_, gap_, return_hold_);
      return waited(true);
    }
    case Csl_Key_From_File: return Key_From_File(a1);
    case Csl_Wait: return Wait(a1);
    case Csl_Wait_Driveonoff: return Wait_Drive(a1);
    case Csl_Wait_Vsyncoffon:
      Console_Print(">> CSL : WAIT_VSYNCON \r\n");
      return waited(Emu_Wait_VSync());
    case Csl_Screenshot_Name:
      Console_Print(">> CSL : SCREENSHOT_NAME \r\n");
      screenshot_name_ = screenshot_folder_ + Native(a1) + ".bmp";
      CSL_Publish_Names(screenshot_name_, snapshot_name_);
      return Outcome::Next;
    case Csl_Screenshot_Dir:
      Console_Print(">> CSL : SCREENSHOT_DIR \r\n");
      screenshot_folder_ = Native(a1);
      return Outcome::Next;
    case Csl_Screenshot: return Screenshot(a1);
    case Csl_Snapshot_Name:
      Console_Print(">> CSL : SNAPSHOT_NAME \r\n");
      snapshot_name_ = snapshot_folder_ + Native(a1) + ".sna";
      CSL_Publish_Names(screenshot_name_, snapshot_name_);
      return Outcome::Next;
    case Csl_Snapshot: return Snapshot(a1);
    case Csl_Csl_Load: return Csl_Load(a1);
    case Csl_Wait_Ssm0000:
      // Without the markers watched nothing would ever end the wait.
      if (Emu_SSM_Enabled.load() != 1) return Outcome::Next;
      Console_Print(">> CSL : WAIT_ED00ED00 \r\n");
      return waited(Emu_Wait_SSM_Zero());
    case Csl_Keyboard_Write: return Keyboard_Write(a1);
    case Csl_Cpc_Model: return Cpc_Model(a1);
    case Csl_Memory_Exp: return Memory_Exp(a1);
    case Csl_Rom_Dir:
      Console_Print(">> CSL : ROM_DIR \r\n");
      rom_folder_ = Native(a1);
      return Outcome::Next;
    case Csl_Rom_Config: return Rom_Config(a1, a2, a3);
    default: return Outcome::Next;
  }
}

Runner::Outcome Runner::Reset(const std::string& a1) {
  const std::string mode = CSL_Lower(a1);
  // Anything but soft is a hard reset, the default.
  if (!mode.empty() && mode != "soft" && mode != "hard") Odd("reset : '" + a1 + "' n'est ni soft ni hard : reset hard");
  if (mode == "soft") {
    if (!On_UI_Held([] { Core_Soft_Reset(); })) return Outcome::End;
    Console_Print(">> CSL : Soft reset\r\n");
  } else {
    if (!On_UI([] { Window_Emu.emu_start(); })) return Outcome::End;
    Console_Print(">> CSL : Hard reset\r\n");
    // A second of the machine's own time from its first frame: the same moment on every
    // run, where a second of the host's would be any number of frames.
    Emu_Hold_Next_Frame();
  }
  Emu_Wait_Keyboard_Or_Delay(1000000);
  return Emu_Worker_Stop_Asked() ? Outcome::End : Outcome::Next;
}

Runner::Outcome Runner::Crtc_Select(const std::string& a1) {
  const std::string value = CSL_Lower(a1);
  int64_t number = 0;
  const bool is_number = Number_Value(value, number);
  Console_Print(">> CSL : Select CRTC\r\n");
  // CRTC types go from 0 to 4: a greater number is no CRTC this machine has.
  if ((is_number && number > 4) || Number_Too_Large(value)) return Out_Of_Range("crtc_select", a1, "0 à 4, 1a ou 1b");
  // Any word is type 1: "1b" its second version, "1a" (or anything else) its first.
  const uint8_t type = is_number ? static_cast<uint8_t>(number) : 1;
  const uint8_t version = !is_number && value == "1b" ? 1 : 0;
  if (!is_number && value != "1a" && value != "1b") {
    Odd(a1.empty() ? std::string("crtc_select sans argument : CRTC 1") : "crtc_select : '" + a1 + "' n'est pas un CRTC connu : CRTC 1");
  }
  // The CRTC alone changes: the model, its ROMs and its drives stay as they are.
  uint8_t model = 0;
  bool refused = false;
  CoreInitParams in_force{};
  const bool ran = On_UI_Held([&] {
    model = Setting_Modele;
    // A Plus reads its firmware from the cartridge through the ASIC alone: on another
    // CRTC it would run nothing at all.
    if (model >= 4 && model <= 6 && type != 3) {
      refused = true;
      return;
    }
    Setting_Crtc_Type = type;
    Setting_Crtc_Version = version;
    Window_Emu.apply_init_params();
    Core_Read_General_Data(&in_force);
  });
  if (!ran) return Outcome::End;
  if (refused) {
    const std::string crtc = std::to_string(type) + (type == 1 ? (version == 1 ? "B" : "A") : "");
    return Fail(">> CSL : Erreur type CRTC : pas de CRTC " + crtc + " sur un " + Config_Model_Name(model) +
                    ", qui lit son firmware dans sa cartouche par l'ASIC (CRTC 3) ; cpc_model 0, 1 ou 2 choisit un "
                    "CPC classique\r\n",
                "CSL : Erreur lors de la sélection du CRTC.\r\n" + Stop_Place() + "\r\nLe " + Config_Model_Name(model) +
                    " ne fonctionne qu'avec le CRTC 3 (ASIC) : cpc_model 0, 1 ou 2 choisit un CPC classique." +
                    "\r\nArret du script.");
  }
  Console_Print(">> CSL : CRTC type " + std::to_string(in_force.CRTC_Type) + " version " +
                std::to_string(in_force.CRTC_Version) + "\r\n");
  return Outcome::Next;
}

Runner::Outcome Runner::Wait(const std::string& a1) {
  int64_t value = 0;
  if (Number_Too_Large(a1)) return Out_Of_Range("wait", a1, "0 à 2147483647 microsecondes");
  // A wait without a number waits for nothing, and says nothing of its own.
  if (!Number_Value(a1, value)) {
    Odd(No_Number("wait", a1) + " : pas d'attente");
    return Outcome::Next;
  }
  Console_Print(">> CSL : Wait \r\n");
  Emu_Wait_Keyboard_Or_Delay(static_cast<uint64_t>(value));
  return Emu_Worker_Stop_Asked() ? Outcome::End : Outcome::Next;
}

Runner::Outcome Runner::Key_From_File(const std::string& a1) {
  Console_Print(">> CSL : KEY_FROM_FILE \r\n");
  const std::filesystem::path file = Resolve(text_folder_ + Native(a1));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    Fault("fichier texte introuvable : " + file.string());
    return Outcome::Next;
  }
  // Refused before it is read: a text larger than the machine could take.
  const uint64_t size = host::Stamp_Of(file).size;
  if (size > Typed_Text_Largest) {
    host::Open_Status status;
    status.refusal = host::Open_Refusal::Too_Large;
    status.size = size;
    Fault("fichier texte refusé : " + file.string() + " " + File_Refusal_Reason(status, Typed_Text_Largest));
    return Outcome::Next;
  }
  return On_UI([&file] { File_Type_Text_File(file); }) ? Outcome::Next : Outcome::End;
}

Runner::Outcome Runner::Disk_Insert(const std::string& a1, const std::string& a2) {
  Console_Print(">> CSL : DISK INSERT \r\n");
  std::string file = a1;
  uint32_t drive = 0;
  if (!a2.empty()) {
    // Another letter than a or b: the drive of this script's previous disk_insert.
    const std::string letter = CSL_Lower(a1);
    drive = letter == "a" ? 0 : letter == "b" ? 1 : drive_;
    if (letter != "a" && letter != "b") {
      Odd("disk_insert : lecteur '" + a1 + "' inconnu : lecteur " + (drive == 0 ? "A" : "B") +
          ", celui du disk_insert précédent");
    }
    file = a2;
  }
  drive_ = drive;
  const std::filesystem::path path = Resolve(disk_folder_ + Native(file));
  int loaded = 0;
  std::string why;
  if (!On_UI_Held([&] {
        loaded = File_Load_Disk(drive, 1, path);
        if (loaded != 1) why = File_Load_Refusal();
        Window_Notify.media_status();
      })) {
    return Outcome::End;
  }
  if (loaded != 1) {
    return Fail(">> CSL : Chargement fichier DSK : " + path.string() + " Ko \r\n",
                With_Reason("CSL : Erreur lors du chargement du fichier DSK.\r\nArret du script.", why));
  }
  Console_Print(">> CSL : Chargement fichier DSK : " + path.string() + " Ok \r\n");
  return Outcome::Next;
}

Runner::Outcome Runner::Tape_Insert(const std::string& a1) {
  Console_Print(">> CSL : TAPE_INSERT \r\n");
  const std::filesystem::path path = Resolve(tape_folder_ + Native(a1));
  int loaded = 0;
  std::string why;
  if (!On_UI_Held([&] {
        loaded = File_Load_Tape(path);
        if (loaded != 1) {
          why = File_Load_Refusal();
          return;
        }
        Tape_Loaded = 1;
        Tape_Save_Pending = 0;
        Window_Emu.stop_tape_sound();
        host::Control_Show(App_Main_Window, Main_Tape_Window_Id, true);
        Window_Notify.tape_image(1);
        Window_Notify.media_status();
      })) {
    return Outcome::End;
  }
  if (loaded != 1) {
    return Fail(">> CSL : Chargement fichier Tape : " + path.string() + " Ko \r\n",
                With_Reason("CSL : Erreur lors du chargement du fichier Tape.\r\nArret du script.", why));
  }
  Console_Print(">> CSL : Chargement fichier Tape : " + path.string() + " Ok \r\n");
  return Outcome::Next;
}

Runner::Outcome Runner::Snapshot_Load(const std::string& a1) {
  Console_Print(">> CSL : SNAPSHOT_LOAD \r\n");
  const std::filesystem::path path = Resolve(snapshot_folder_ + Native(a1));
  int loaded = 0;
  if (!On_UI([&] {
        loaded = File_Load_Snapshot(1, path);
        if (loaded == 1) Window_Emu.emu_start();
      })) {
    return Outcome::End;
  }
  if (loaded != 1) {
    return Fail(">> CSL : Chargement fichier SNA : " + path.string() + " Ko \r\n",
                "CSL : Erreur lors du chargement du fichier SNA.\r\nArret du script.");
  }
  Console_Print(">> CSL : Chargement fichier SNA : " + path.string() + " Ok \r\n");
  return Outcome::Next;
}

Runner::Outcome Runner::Key_Delay(const std::string& a1, const std::string& a2, const std::string& a3) {
  Console_Print(">> CSL : KEY_DELAY \r\n");
  key_hold_ = gap_ = return_hold_ = 100000;
  int64_t value = 0;
  uint64_t* const delays[3] = {&key_hold_, &gap_, &return_hold_};
  const std::string* const texts[3] = {&a1, &a2, &a3};
  for (int i = 0; i < 3; ++i) {
    if (Number_Too_Large(*texts[i])) return Out_Of_Range("key_delay", *texts[i], "0 à 2147483647 microsecondes");
  }
  // A delay that is no number keeps its default.
  std::string odd;
  for (int i = 0; i < 3; ++i) {
    if (Number_Value(*texts[i], value)) {
      *delays[i] = static_cast<uint64_t>(value);
    } else if (!texts[i]->empty()) {
      odd += (odd.empty() ? "'" : ", '") + *texts[i] + "'";
    }
  }
  if (!odd.empty()) Odd("key_delay : " + odd + " n'est pas un nombre : 100000 µs");
  return Outcome::Next;
}

// Each count is one time the drive's motor starts and then goes back to idle.
Runner::Outcome Runner::Wait_Drive(const std::string& a1) {
  Console_Print(">> CSL : WAIT_DRIVE_OFF \r\n");
  int64_t count = 1;
  if (Number_Too_Large(a1)) return Out_Of_Range("wait_driveonoff", a1, "0 à 2147483647");
  // A count that is no number (-5, x) is the default count, 1.
  if (!a1.empty() && !Number_Value(a1, count)) {
    count = 1;
    Odd("wait_driveonoff : '" + a1 + "' n'est pas un nombre : 1 fois");
  }
  for (int64_t i = 0; i < count; ++i) {
    if (!Emu_Wait_Drive_A(true) || !Emu_Wait_Drive_A(false)) break;
  }
  return Emu_Worker_Stop_Asked() ? Outcome::End : Outcome::Next;
}

Runner::Outcome Runner::Screenshot(const std::string& a1) {
  Console_Print(">> CSL : CSL_SCREENSHOT \r\n");
  // Another word than vsync is passed over: the picture is taken at once.
  if (!a1.empty() && CSL_Lower(a1) != "vsync") Odd("screenshot : argument '" + a1 + "' ignoré (vsync seul attend la synchro)");
  if (CSL_Lower(a1) == "vsync" && !Emu_Wait_VSync()) return Emu_Worker_Stop_Asked() ? Outcome::End : Outcome::Next;
  const std::string& name = screenshot_name_;
  bool saved = false;
  if (!On_UI_Held([&] {
        saved = CSL_Save_Screenshot(name.empty() ? Screenshot_Default_Name(std::time(nullptr)) : std::filesystem::path(name));
      })) {
    return Outcome::End;
  }
  if (!saved) Fault("copie d'écran non écrite");
  return Outcome::Next;
}

Runner::Outcome Runner::Snapshot(const std::string& a1) {
  Console_Print(">> CSL : SNAPSHOT \r\n");
  if (!a1.empty() && CSL_Lower(a1) != "vsync") Odd("snapshot : argument '" + a1 + "' ignoré (vsync seul attend la synchro)");
  if (CSL_Lower(a1) == "vsync" && !Emu_Wait_VSync()) return Emu_Worker_Stop_Asked() ? Outcome::End : Outcome::Next;
  // The default name reads the debug mode, which belongs to the window thread.
  const std::string& name = snapshot_name_;
  bool saved = false;
  if (!On_UI_Held([&] {
        saved = CSL_Save_Snapshot(name.empty() ? Snapshot_Default_Name(std::time(nullptr), Emu_Debug_Mode != 0)
                                               : std::filesystem::path(name));
      })) {
    return Outcome::End;
  }
  if (!saved) Fault("snapshot non écrit");
  return Outcome::Next;
}

Runner::Outcome Runner::Csl_Load(const std::string& a1) {
  Console_Print(">> CSL : CSL_LOAD \r\n");
  if (depth_ + 1 >= CSL_Nesting_Maximum) {
    Console_Print(">> CSL : Trop de scripts imbriqués, CSL_LOAD ignoré : " + a1 + "\r\n", true, true);
    // A line not carried out: the run says so in its result.
    Fault("trop de scripts imbriqués : " + a1);
    return Outcome::Next;
  }
  // The script folder first; a script kept elsewhere finds its companions beside it.
  std::filesystem::path path = Resolve(script_folder_ + Native(a1) + ".csl");
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    const std::filesystem::path beside = Resolve(path_.parent_path() / (Native(a1) + ".csl"));
    if (std::filesystem::exists(beside, ec)) path = beside;
  }
  if (!std::filesystem::exists(path, ec)) {
    Fault("script introuvable : " + path.string());
    return Outcome::Next;
  }
  // On this worker: the caller goes on once the nested script has ended (a stopping
  // error there has been counted against the run).
  Thread_CSL_Script(path, depth_ + 1);
  CSL_Publish_Names(screenshot_name_, snapshot_name_);
  return Emu_Worker_Stop_Asked() ? Outcome::End : Outcome::Next;
}

Runner::Outcome Runner::Keyboard_Write(const std::string& a1) {
  Console_Print(">> CSL : CSL_KEYBOARD_WRITE \r\n");
  uint8_t matrix[16];
  std::memset(matrix, 0xFF, sizeof matrix);
  size_t row = 0, start = 0;
  std::string odd;
  const auto note = [&odd](const std::string& what) { odd += (odd.empty() ? "" : ", ") + what; };
  while (start < a1.size()) {
    // A piece ends before the first comma from its second character on: two commas in
    // a row join an empty piece to the next one.
    const size_t comma = a1.find(',', start + 1);
    const std::string piece = a1.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int64_t value = 0;
    if (Number_Too_Large(piece)) return Out_Of_Range("keyboard_write", piece, "nombres de 0 à 255 séparés par des virgules");
    if (Number_Value(piece, value)) {
      // The matrix has sixteen rows: a seventeenth number has none to go to.
      if (row == sizeof matrix) return Out_Of_Range("keyboard_write", a1, "16 lignes au plus");
      // A row is a byte: its low 8 bits.
      if (value > 255) note(piece + " lu " + std::to_string(value & 0xFF));
      matrix[row++] = static_cast<uint8_t>(value);
    } else {
      // A piece that is no number takes no row.
      note("'" + piece + "' passé");
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Without rows every key is let go.
  if (a1.empty()) odd = "sans valeur : toutes les touches relâchées";
  if (!odd.empty()) Odd("keyboard_write : " + odd);
  return On_UI_Held([&matrix] { Core_Key_Direct_Write(matrix); }) ? Outcome::Next : Outcome::End;
}

Runner::Outcome Runner::Cpc_Model(const std::string& a1) {
  int64_t number = 0;
  const bool is_number = Number_Value(a1, number);
  const auto model = static_cast<uint8_t>(number);
  if ((is_number && (number == 3 || number > 6)) || Number_Too_Large(a1)) {
    return Fail(">> CSL : Erreur modele CPC : " + a1 + "\r\n", "CSL : Erreur lors modèle CPC.\r\nArret du script.");
  }
  // No number: the model in force is selected again.
  if (!is_number) Odd(No_Number("cpc_model", a1) + " : modèle inchangé");
  Console_Print(">> CSL : Select CPC\r\n");
  bool loaded = false;
  std::string why;
  const bool ran = On_UI_Held([&] {
    // A model whose firmware cannot be read leaves the machine as it was.
    Model_Rom_Fields live = Config_Live_Model_Fields();
    loaded = Config_Switch_Model(is_number ? model : Setting_Modele, Setting_Country, live,
                                 is_number ? Crtc_Tie::Classic_Zero : Crtc_Tie::None, &why);
    if (!loaded) return;
    Window_Notify.menu_initialize();
    Window_Emu.apply_init_params();
  });
  if (!ran) return Outcome::End;
  if (!loaded) {
    return Fail(">> CSL : Erreur modele CPC : " + a1 + " : " + why + "\r\n",
                "CSL : Erreur lors modèle CPC.\r\n" + Stop_Place() + "\r\n" + why + "\r\nArret du script.");
  }
  return Outcome::Next;
}

Runner::Outcome Runner::Memory_Exp(const std::string& a1) {
  Console_Print(">> CSL : MEMORY_EXP \r\n");
  int64_t number = 0;
  if (Number_Too_Large(a1)) return Out_Of_Range("memory_exp", a1, "0 à 4");
  if (!Number_Value(a1, number)) {
    Odd(No_Number("memory_exp", a1) + " : rien de fait");
    return Outcome::Next;
  }
  // Read on 16 bits; a number past the table leaves the extension as it is, and the
  // settings are applied all the same.
  static constexpr uint8_t Extension[5] = {2, 3, 3, 7, 4};
  const auto index = static_cast<uint16_t>(number);
  if (index > 4) {
    Odd("memory_exp : " + a1 + " n'est pas une extension (0 à 4) : extension inchangée");
  } else if (index != number) {
    Odd("memory_exp : " + a1 + " lu sur 16 bits : " + std::to_string(index));
  }
  const bool ran = On_UI_Held([index] {
    if (index <= 4) Setting_Extension_Memory = Extension[index];
    Window_Emu.apply_init_params();
  });
  return ran ? Outcome::Next : Outcome::End;
}

Runner::Outcome Runner::Rom_Config(const std::string& a1, const std::string& a2, const std::string& a3) {
  Console_Print(">> CSL : ROM_SELECTION \r\n");
  const std::string kind = CSL_Lower(a1);
  if (kind != "u" && kind != "l" && kind != "c") {
    Odd("rom_config : type '" + a1 + "' inconnu (u, l ou c) : rien de fait");
    return Outcome::Next;
  }
  const std::filesystem::path path = Resolve(rom_folder_ + Native(a3));
  int64_t number = 0;
  const bool is_number = Number_Value(a2, number);
  int loaded = 0;
  if (kind == "u") {
    const std::string box = "CSL : Erreur lors du chargement de la ROM Haute.\r\nArret du script.";
    if (!is_number) return Fail(">> CSL : Erreur Upper ROM : " + a2 + " Ko \r\n", box);
    // The whole value, not its low 16 bits: 65536 is no slot 0.
    if (number > 255) return Fail(">> CSL : Erreur Upper ROM : " + std::to_string(number) + " Ko \r\n", box);
    const auto slot = static_cast<uint16_t>(number);
    std::string why;
    if (!On_UI_Held([&] {
          loaded = File_Load_External_ROM(path, static_cast<uint8_t>(slot));
          if (loaded != 1) {
            why = File_Load_Refusal();
            return;
          }
          // Stored as the reader takes it back: the script's ROM folder (the root's when
          // relative, or one rom_dir named) joined again to the ROM folder named another file.
          if (slot == 0) {
            Setting_Rom_Basic = Config_Rom_Stored_Name(path);
          } else {
            Setting_External_Rom[slot] = Config_Rom_Stored_Name(path);
          }
        })) {
      return Outcome::End;
    }
    const std::string text = ">> CSL : Chargement ROM Haute : " + std::to_string(slot) + " - " + path.string();
    if (loaded != 1) return Fail(text + " Ko \r\n", With_Reason(box, why));
    Console_Print(text + " Ok \r\n");
  } else if (kind == "l") {
    const std::string box = "CSL : Erreur lors du chargement de la ROM Basse.\r\nArret du script.";
    if (!is_number) return Fail(">> CSL : Erreur Lower ROM : " + a2 + " Ko \r\n", box);
    if (number != 0) return Fail(">> CSL : Erreur Lower ROM : " + std::to_string(number) + " Ko \r\n", box);
    std::string why;
    if (!On_UI_Held([&] {
          loaded = File_Load_System_ROM(path);
          if (loaded == 1) {
            Setting_Rom_System = Config_Rom_Stored_Name(path);
          } else {
            why = File_Load_Refusal();
          }
        })) {
      return Outcome::End;
    }
    if (loaded != 1) {
      return Fail(">> CSL : Chargement ROM Basse : " + path.string() + " Ko \r\n", With_Reason(box, why));
    }
    Console_Print(">> CSL : Chargement ROM Basse : " + path.string() + " Ok \r\n");
  } else if (kind == "c") {
    if (!is_number) {
      return Fail(">> CSL : Erreur chargement cartouche ROM : " + a2 + " Ko \r\n",
                  "CSL : Erreur lors du chargement de la Cartouche.\r\nArret du script.");
    }
    if (number != 0) {
      return Fail(">> CSL : Erreur Chargement Cartouche ROM : " + std::to_string(number) + " Ko \r\n",
                  "CSL : Erreur lors du chargement de la cartouche.\r\nArret du script.");
    }
    if (!On_UI([&] {
          loaded = File_Load_Cartridge(1, path, 0);
          if (loaded == 1) Config_Cartridge_In_Force(path, 0);
        })) {
      return Outcome::End;
    }
    if (loaded != 1) {
      return Fail(">> CSL : Chargement fichier Cartouche : " + path.string() + " Ko \r\n",
                  "CSL : Erreur lors du chargement du fichier Cartouche.\r\nArret du script.");
    }
    Console_Print(">> CSL : Chargement fichier Cartouche : " + path.string() + " Ok \r\n");
  }
  return Outcome::Next;
}

}  // namespace

int Thread_CSL_Script(const std::filesystem::path& path, int depth) {
  if (depth == 0) {
    g_faults.store(0);
    Emu_Exact_Timing_Begin();
  }
  Runner runner(path, depth);
  const int result = runner.Run();
  // The machine, stopped at the script's last wait, goes on.
  if (depth == 0) {
    Emu_Exact_Timing_End();
    CSL_Last_Script_Faults.store(g_faults.load());
    CSL_Last_Script_Result.store(result);
  }
  return result;
}

bool CSL_Run_Script_File(std::filesystem::path path) {
  if (path.empty()) {
    const std::filesystem::path folder = Path_Last_CSL_Folder.empty() ? Path_CSL_Folder : Path_Last_CSL_Folder;
    if (!File_Open_Dialog(App_Main_Window, path, folder, "CSL", "*.csl")) return false;
    Path_Last_CSL_Folder = App_Folder_Of(path);
  }
  if (!File_Thread_Path_Fits(path)) return false;
  return Emu_Start_Worker(CSL_Worker_Name, [path] { Thread_CSL_Script(path, 0); });
}

void CSL_Stop_Scripts() { Emu_Stop_Workers_Named(CSL_Worker_Name, Worker_Join_Ms); }

