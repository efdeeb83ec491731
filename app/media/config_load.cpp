#include "app/media/config_load.h"

#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <memory>
#include <string>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/config.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/machine/rewind.h"
#include "app/media/media.h"
#include "app/media/rom_select.h"
#include "core/Core.h"
#include "host/files.h"

namespace {

void Load_Default_Roms() {
  struct Rom {
    const std::string* name;
    uint8_t* buffer;
    uint32_t* loaded;
    const char* ok;
    const char* failed;
  };
  const Rom roms[] = {
      {&Setting_Rom_System, Rom_System_Buffer, &Rom_System_Loaded, "Chargement ROM Système OK : ",
       ">> Erreur Chargement ROM System : "},
      {&Setting_Rom_Basic, Rom_Basic_Buffer, &Rom_Basic_Loaded, "Chargement ROM Basic OK : ",
       ">> Erreur Chargement ROM Basic : "},
  };
  for (const Rom& rom : roms) {
    std::filesystem::path path = host::Join_Path(Path_ROM_Folder, *rom.name);
    if (Read_Rom_Image(path, rom.buffer)) {
      *rom.loaded = 1;
      Console_Print(rom.ok + path.string() + "\r\n");
    } else {
      Console_Print(rom.failed + path.string() + "\r\n", true, true);
    }
  }
  Core_Load_ROM(Rom_System_Buffer, Rom_Basic_Buffer);
  std::filesystem::path amsdos = host::Join_Path(Path_ROM_Folder, Setting_Rom_Amsdos);
  if (Read_Rom_Image(amsdos, Rom_External_Buffer)) {
    Core_Load_EXT_ROM(Rom_External_Buffer, 7);
    Console_Print("Chargement ROM AMSDOS OK : " + amsdos.string() + "\r\n");
  } else {
    Console_Print(">> Erreur Chargement ROM AMSDOS : " + amsdos.string() + "\r\n");
  }
}

// A value that is not a number in its key's range (a model no machine is, a display
// mode that starts no emulation, a picture offset off the frame) took effect and was
// written back at exit, so that every later start was the same: each takes its key's
// default, with a line, and one box names them.
void Tell_Refused_Keys(const std::string& keys) {
  if (keys.empty()) return;
  App_Show_Error_Box(App_Main_Window, "Fichier de configuration : valeur incorrecte pour " + keys +
                                          ".\r\nLa valeur par défaut est utilisée.");
}

// A medium the configuration names that did not load. The loaders say why they refused
// it; this line says which setting named a file that is gone or cannot be opened. The
// name stays, to be written back for the next start.
void Tell_Missing(const std::filesystem::path& path, const char* what) {
  std::error_code ec;
  const bool there = std::filesystem::exists(path, ec);
  // Not a regular file: the loader said so (and opening a FIFO here would wait for it).
  if (there && (!std::filesystem::is_regular_file(path, ec) || std::ifstream(path, std::ios::binary).is_open())) return;
  Console_Print(std::string(">> Fichier de configuration : ") + what + (there ? " illisible : " : " introuvable : ") +
                    path.string() + "\r\n",
                true, true);
}

// The console's line on an unreadable configuration, in a box: its text without the line end.
void Tell_Unreadable(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  App_Show_Error_Box(App_Main_Window, line);
}

// The unreadable file renamed beside itself, under a name no file has yet
// ("Brantlow_Config.txt.illisible", then ".illisible-2" and on): empty when it could not be.
std::filesystem::path Set_Aside(const std::filesystem::path& path) {
  for (int n = 1; n < 1000; ++n) {
    std::filesystem::path aside = path;
    aside += n == 1 ? ".illisible" : ".illisible-" + std::to_string(n);
    std::error_code ec;
    if (std::filesystem::symlink_status(aside, ec).type() != std::filesystem::file_type::not_found) continue;
    std::filesystem::rename(path, aside, ec);
    return ec ? std::filesystem::path() : aside;
  }
  return {};
}

}  // namespace

int32_t Config_Read_File() {
  const std::filesystem::path path = Path_Root_Folder / "Brantlow_Config.txt";
  // The cartridge the reader puts in, if any, is the one the settings name.
  Rom_Cartridge_Stand_In.clear();
  std::error_code ec;
  host::Open_Status status;
  const std::unique_ptr<std::istream> opened = host::Open_Regular_Stream(path, Config_File_Largest, &status);
  auto defaults = [](const std::string& why, bool unreadable_file = true) {
    Settings_Set_Defaults();
    Load_Default_Roms();
    Emu_Timelapse_Alloc_Ring(600);
    Console_Print(why, true, true);
    // A file that is there but cannot be taken loses the user every setting for this
    // start: said in a box too, as other files refused are (a first start, with no file,
    // is no fault).
    if (unreadable_file) Tell_Unreadable(why);
    return 1;
  };
  const std::string unreadable = "Fichier de configuration illisible : " + path.string() + " ! Valeurs par défaut \r\n";
  if (opened == nullptr) {
    // A FIFO would hold the start until a writer came, a device never end: not read.
    if (status.refusal == host::Open_Refusal::Not_Regular || status.refusal == host::Open_Refusal::Too_Large) {
      return defaults("Fichier de configuration illisible : " + path.string() + " " +
                      File_Refusal_Reason(status, Config_File_Largest) + " ! Valeurs par défaut \r\n");
    }
    if (std::filesystem::exists(path, ec)) return defaults(unreadable);
    return defaults("Fichier de configuration non trouvé ! Valeurs par défaut \r\n", false);
  }
  std::istream& file = *opened;
  // Read whole, every line end (CR LF, LF, a lone CR) made one "\n".
  Config_Text.clear();
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file that cannot be read through is not taken for a file read.
  if (file.bad()) return defaults(unreadable);
  Config_Text.reserve(bytes.size() + 1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      Config_Text += '\n';
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      Config_Text += bytes[i];
    }
  }
  if (!Config_Text.empty() && Config_Text.back() != '\n') Config_Text += '\n';
  // Nothing in it (a file made by touch, one a full disk left empty): there are no
  // settings to keep, so it is taken as a missing file, with the default ROMs; a start
  // with no firmware at all would be of no use.
  if (Config_Text.find_first_not_of(" \t\n") == std::string::npos) {
    Config_Text.clear();
    return defaults("Fichier de configuration vide : " + path.string() + " ! Valeurs par défaut \r\n", false);
  }
  const Config_Values values = Config_Parse(Config_Text);
  if (!Config_Has_Known_Key(values)) {
    // Not a configuration (another file under its name, one gone to noise): the next
    // write would put the defaults over it. It is kept aside first.
    Config_Text.clear();
    const std::filesystem::path aside = Set_Aside(path);
    if (aside.empty()) {
      return defaults("Fichier de configuration illisible : " + path.string() +
                      " (aucune clé connue) ; il n'a pu être mis de côté ! Valeurs par défaut \r\n");
    }
    return defaults("Fichier de configuration illisible : " + path.string() + " (aucune clé connue), gardé sous " +
                    aside.string() + " ! Valeurs par défaut \r\n");
  }
  {
    // Every numeric key at once, an absent one at its default.
    const std::string refused = Config_Read_Numbers(values);
    // A Plus written with another CRTC showed nothing but grey.
    Settings_Match_Crtc_To_Model();
    Setting_Last_Mapping_Joystick = Setting_Mapping_Joystick;
    // An open console stays open; otherwise the flag tells the start-up to open it.
    if (Console_Window() == 0) Console_Is_Open.store(Setting_Open_Console);
    if (Setting_Active_Timelapse == 1) Emu_Timelapse_Alloc_Ring(Setting_Timelapse_Max_Snapshot);
    // The window always starts at its base size.
    Setting_Screen_Width = 768;
    Setting_Screen_Height = 540;
    Tell_Refused_Keys(refused);
    const auto text = [&values](const std::string& key) { return Config_Find(values, key).value_or(std::string()); };

    if (Setting_Modele < 3) {
      Setting_Rom_System = text("ROM_SYSTEM");
      if (!Setting_Rom_System.empty()) File_Load_System_ROM(host::Join_Path(Path_ROM_Folder, Setting_Rom_System));
      Setting_Rom_Basic = text("ROM_BASIC");
      if (!Setting_Rom_Basic.empty()) File_Load_Basic_ROM(host::Join_Path(Path_ROM_Folder, Setting_Rom_Basic));
      Core_Load_ROM(Rom_System_Buffer, Rom_Basic_Buffer);
      Setting_Rom_Amsdos = text("ROM_AMSDOS");
      if (!Setting_Rom_Amsdos.empty()) File_Load_External_ROM(host::Join_Path(Path_ROM_Folder, Setting_Rom_Amsdos), 7);
      // Without both names (an absent key names none), the model's own ROMs.
      if (Setting_Rom_System.empty() || Setting_Rom_Basic.empty()) Config_Select_Model_ROMs(Setting_Modele, Setting_Country);
    } else {
      Setting_Rom_Cartridge = text("ROM_CARTRIDGE");
      if (!Setting_Rom_Cartridge.empty()) {
        std::filesystem::path cartridge(host::Native_Path(Setting_Rom_Cartridge));
        // A cartridge that is gone is told on the console: the BASIC cartridge takes over.
        std::error_code gone;
        const bool there = std::filesystem::is_regular_file(cartridge, gone);
        if (there && File_Load_Cartridge(1, cartridge, Setting_Type_Cartridge)) {
          Rom_System_Loaded = Rom_Basic_Loaded = 1;
          Console_Print(">> Chargement cartouche Ok : " + cartridge.string() + "\r\n");
        } else {
          Console_Print(">> Erreur Chargement Cartouche : " + cartridge.string() + "\r\n");
          // A Plus runs the BASIC cartridge meanwhile, its settings still naming this one,
          // which the next start loads when its file is back (a drive mounted later).
          // Nothing to fall back on (a GX4000): the loader says in its box why the file
          // the machine needs cannot be had (not there, a folder).
          if (!Config_Load_Basic_Cartridge(Setting_Modele, Setting_Country) && !there) {
            File_Load_Cartridge(1, cartridge, Setting_Type_Cartridge);
          }
        }
      } else {
        Config_Select_Model_ROMs(Setting_Modele, Setting_Country);
      }
    }

    for (int n = 0; n < 256; ++n) {
      Setting_External_Rom[n] = text("EXTERNAL_ROM_" + std::to_string(n) + " ");
      if (!Setting_External_Rom[n].empty()) {
        File_Load_External_ROM(Config_Upper_Rom_Path(Setting_External_Rom[n]), static_cast<uint8_t>(n));
      }
    }

    for (uint32_t drive = 0; drive < 2; ++drive) {
      Drive_File_Path[drive] = text(drive == 0 ? "FILE_FLOPPY_A" : "FILE_FLOPPY_B");
      if (!Drive_File_Path[drive].empty() && Setting_Autoload_Floppy == 1) {
        const std::filesystem::path disk(host::Native_Path(Drive_File_Path[drive]));
        if (File_Load_Disk(drive, 1, disk) != 1) Tell_Missing(disk, drive == 0 ? "disquette A" : "disquette B");
      }
    }
    Setting_File_Tape = text("FILE_TAPE");
    if (!Setting_File_Tape.empty() && Setting_Autoload_Tape == 1) {
      const std::filesystem::path tape(host::Native_Path(Setting_File_Tape));
      if (File_Load_Tape(tape)) {
        Tape_Loaded = 1;
      } else {
        Tell_Missing(tape, "cassette");
      }
    }
  }
  Console_Print("Lecture fichier configuration OK ! \r\n");
  return 1;
}
