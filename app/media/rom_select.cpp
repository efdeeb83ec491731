/*
 * Picks and loads the firmware of a model and records its names in a Model_Rom_Fields, whose
 * members are references either to the live settings or to a working copy. Config_Switch_Model is
 * the entry point: it checks the model number and snapshots the fields and the two ROM-loaded
 * flags with Save. For a classic model whose core has no ROM image it preloads the system/BASIC
 * pair, then runs Select_Model and checks that some firmware is in force. On any failure it puts
 * everything back with Restore, and on success it applies the CRTC tie. Config_Copy_Shipped_Roms
 * separately seeds the ROM and CPR work folders with the files the program ships.
 */
#include "app/media/rom_select.h"

#include "app/base/console.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/media/media.h"
#include "core/Core.h"
#include "host/files.h"

// Paths are relative to Path_ROM_Folder for the system, BASIC and AMSDOS entries, and to
// Path_CPR_Folder for the three cartridge entries, as their callers join them.
const RomFileNames Rom_File_Names = {
    {"464/OS_464[ENG].rom", "464/OS_464[FRA].rom", "464/OS_464[ESP].rom", "464/OS_464[DAN].rom"},
    {"464/BASIC_464[ENG].rom", "464/BASIC_464[FRA].rom", "464/BASIC_464[DAN].rom"},
    "664/OS_664[ENG].rom",
    "664/BASIC_664[ENG].rom",
    {"6128/OS_6128[ENG].rom", "6128/OS_6128[FRA].rom", "6128/OS_6128[ESP].rom", "6128/OS_6128[DAN].rom"},
    {"6128/BASIC_6128[ENG].rom", "6128/BASIC_6128[FRA].rom", "6128/BASIC_6128[ESP].rom"},
    "AMSDOS.rom",
    {"ROM/Burnin Rubber & Locomotive Basic_UK.cpr", "ROM/Burnin Rubber & Locomotive Basic_FR.cpr",
     "ROM/Burnin Rubber & Locomotive Basic_ES.cpr"},
    "ROM/Burnin Rubber.cpr",
    {"ROM/Cartouche Basic Amstrad_EN.cpr", "ROM/Cartouche Basic Amstrad_FR.cpr",
     "ROM/Cartouche Basic Amstrad_ES.cpr"},
};

std::string Rom_Cartridge_Stand_In;

namespace {

// The system and BASIC ROMs of a classic model (0, 1, 2) in the country's language.
struct Rom_Pair {
  const char* system;
  const char* basic;
};
// Maps a country index onto the tables, falling back to English where a language has no file. For
// example, on a 464 country 3 gives os_464[3] and basic_464[2] (Danish), and country 2 gives
// basic_464[0]. On a 6128 country 3 gives os_6128[3] and basic_6128[0]. The 664 ignores the
// country, and any model other than 0 or 1 takes the 6128 pair.
Rom_Pair Model_Rom_Pair(uint8_t model, uint8_t country) {
  const RomFileNames& n = Rom_File_Names;
  switch (model) {
    case 0:
      return {country <= 3 ? n.os_464[country] : n.os_464[0],
              country == 1 ? n.basic_464[1] : country == 3 ? n.basic_464[2] : n.basic_464[0]};
    case 1:
      return {n.os_664, n.basic_664};
    default:
      return {country <= 3 ? n.os_6128[country] : n.os_6128[0], country <= 2 ? n.basic_6128[country] : n.basic_6128[0]};
  }
}

// Each name field changes only when its own load returns 1. The core is handed the pair only when
// both loaded flags read 1, and both callers zero those flags just before calling.
void Load_Rom_Pair(Model_Rom_Fields& f, const Rom_Pair& pair) {
  if (File_Load_System_ROM(host::Join_Path(Path_ROM_Folder, pair.system)) == 1) f.rom_system = pair.system;
  if (File_Load_Basic_ROM(host::Join_Path(Path_ROM_Folder, pair.basic)) == 1) f.rom_basic = pair.basic;
  if (Rom_System_Loaded == 1 && Rom_Basic_Loaded == 1) Core_Load_ROM(Rom_System_Buffer, Rom_Basic_Buffer);
}

void Load_Disk_Rom(Model_Rom_Fields& f) {
  // rom_amsdos and slot7 are named together and only on success; a failed load keeps both names as
  // they were.
  if (File_Load_External_ROM(host::Join_Path(Path_ROM_Folder, Rom_File_Names.amsdos), 7) == 1) {
    f.rom_amsdos = Rom_File_Names.amsdos;
    f.slot7 = Rom_File_Names.amsdos;
  }
}

void Remove_Cartridge(Model_Rom_Fields& f) {
  File_Unload_Cartridge();
  f.stand_in.clear();
  f.cartridge.clear();
  f.type_cartridge = 0;
}

// A cartridge is the machine's firmware, so both ROM-loaded flags count as set. The classic names
// are cleared so that none of them stays in force. On the live fields, clearing stand_in empties
// Rom_Cartridge_Stand_In.
void Cartridge_In_Force(Model_Rom_Fields& f, const std::filesystem::path& path, uint16_t type) {
  Rom_System_Loaded = Rom_Basic_Loaded = 1;
  f.stand_in.clear();
  f.cartridge = path.string();
  f.type_cartridge = type;
  f.rom_system.clear();
  f.rom_basic.clear();
  f.rom_amsdos.clear();
  f.slot7.clear();
}

// The model's ROM set into the core and its names into `f`. `pair_loaded`: the system
// and BASIC ROMs of a classic model are already in (read before the cartridge went).
// `cartridge`, for a Plus: the cartridge it takes in place of its own, loaded as `type`.
void Select_Model(uint8_t model, uint8_t country, Model_Rom_Fields& f, bool pair_loaded,
                  const std::filesystem::path& cartridge, uint16_t type) {
  // Zeroed so that the flag checks after this pass reflect only what this pass loaded.
  if (!pair_loaded) Rom_System_Loaded = Rom_Basic_Loaded = 0;
  switch (model) {
    case 0:
      if (!pair_loaded) Load_Rom_Pair(f, Model_Rom_Pair(0, country));
      // A 464 takes AMSDOS only when the user chose a disk interface and it is not drive 0.
      if (f.drive_chosen && f.active_drive != 0) {
        Load_Disk_Rom(f);
      } else {
        // The core's slot 7 keeps its ROM: without an interface nothing reads it.
        if (!f.drive_chosen) f.active_drive = 0;
        f.rom_amsdos.clear();
        f.slot7.clear();
      }
      f.model = 0;
      Remove_Cartridge(f);
      break;
    case 1:
    case 2:
      if (!pair_loaded) Load_Rom_Pair(f, Model_Rom_Pair(model, country));
      Load_Disk_Rom(f);
      f.model = model;
      f.active_drive = 1;
      Remove_Cartridge(f);
      break;
    case 4:
    case 5: {
      bool basic = false;
      // With no cartridge given, the built-in Plus cartridge is loaded as type 1; one given by the
      // caller is loaded with its own type.
      const std::filesystem::path path = cartridge.empty() ? Config_Plus_Cartridge_Path(country, &basic) : cartridge;
      const uint16_t loaded_as = cartridge.empty() ? 1 : type;
      // On failure nothing in `f` changes. With pair_loaded false both flags stay 0, which
      // Config_Switch_Model reads as no firmware and rolls back.
      if (File_Load_Cartridge(1, path, loaded_as) != 1) break;
      Cartridge_In_Force(f, path, loaded_as);
      f.model = model;
      // Unless the user chose, model 4 (6128 Plus) gets drive 1 and model 5 (464 Plus) drive 0.
      if (!f.drive_chosen) f.active_drive = model == 4 ? 1 : 0;
      if (basic) Console_Print(">> Cartouche absente : démarrage sur la cartouche BASIC " + path.string() + "\r\n", true);
      break;
    }
    case 6: {
      // The model is set before the load, so a failed GX4000 load still changes it; the rollback
      // in Config_Switch_Model undoes that through the zeroed flags.
      f.model = 6;
      const std::filesystem::path path =
          cartridge.empty() ? host::Join_Path(Path_CPR_Folder, Rom_File_Names.gx4000_cartridge) : cartridge;
      const uint16_t loaded_as = cartridge.empty() ? 0 : type;
      if (File_Load_Cartridge(1, path, loaded_as) == 1) {
        Cartridge_In_Force(f, path, loaded_as);
        f.active_drive = 0;
      }
      break;
    }
    default:
      break;
  }
}

// Slot 0 holds an image only once system and BASIC ROMs were given to the core: a
// cartridge's load takes both out (its pages are the firmware).
bool Core_Has_Rom_Image() {
  CoreParamOut out{};
  Core_Get_Param_OUT(&out);
  return out.Upper_ROM_Loaded[0] != 0;
}

// Holds copies of the referenced fields plus both global flags, so a failed switch can undo every
// write Select_Model makes. drive_chosen is only read, so it is not kept.
struct Saved_Fields {
  uint8_t model, active_drive;
  std::string rom_system, rom_basic, rom_amsdos, slot7, cartridge;
  uint16_t type_cartridge;
  std::string stand_in;
  uint32_t system_loaded, basic_loaded;
};

Saved_Fields Save(const Model_Rom_Fields& f) {
  return {f.model,     f.active_drive,   f.rom_system, f.rom_basic,       f.rom_amsdos,    f.slot7,
          f.cartridge, f.type_cartridge, f.stand_in,   Rom_System_Loaded, Rom_Basic_Loaded};
}

void Restore(Model_Rom_Fields& f, const Saved_Fields& s) {
  f.model = s.model;
  f.active_drive = s.active_drive;
  f.rom_system = s.rom_system;
  f.rom_basic = s.rom_basic;
  f.rom_amsdos = s.rom_amsdos;
  f.slot7 = s.slot7;
  f.cartridge = s.cartridge;
  f.type_cartridge = s.type_cartridge;
  f.stand_in = s.stand_in;
  Rom_System_Loaded = s.system_loaded;
  Rom_Basic_Loaded = s.basic_loaded;
}

}  // namespace

// Binds each reference to its live setting; drive_chosen keeps its default false.
Model_Rom_Fields Config_Live_Model_Fields() {
  return {Setting_Modele,        Setting_Active_Drive,   Setting_Rom_System,    Setting_Rom_Basic,
          Setting_Rom_Amsdos,    Setting_External_Rom[7], Setting_Rom_Cartridge, Setting_Type_Cartridge,
          Rom_Cartridge_Stand_In};
}

void Config_Cartridge_In_Force(const std::filesystem::path& path, uint16_t type) {
  Model_Rom_Fields live = Config_Live_Model_Fields();
  Cartridge_In_Force(live, path, type);
}

void Config_Select_Model_ROMs(uint8_t model, uint8_t country) {
  Model_Rom_Fields live = Config_Live_Model_Fields();
  Select_Model(model, country, live, false, {}, 0);
}

std::string Config_Model_Name(uint8_t model) {
  static const char* const Names[] = {"CPC 464", "CPC 664", "CPC 6128", "", "CPC 6128 Plus", "CPC 464 Plus", "GX4000"};
  // Index 3 has no model, so 3 and anything from 7 up read as "modèle N".
  return model < 7 && model != 3 ? Names[model] : "modèle " + std::to_string(model);
}

bool Config_Switch_Model(uint8_t model, uint8_t country, Model_Rom_Fields& f, Crtc_Tie tie, std::string* why,
                         const std::filesystem::path& cartridge, uint16_t cartridge_type) {
  if (model == 3 || model > 6) {
    if (why != nullptr) *why = "aucun modèle " + std::to_string(model);
    return false;
  }
  const Saved_Fields before = Save(f);
  const bool classic = model <= 2;
  bool pair_loaded = false;
  // When a cartridge is the only firmware, reading the pair first means a missing ROM file fails
  // here, before Select_Model unloads the cartridge.
  if (classic && !Core_Has_Rom_Image()) {
    // The machine runs from its cartridge, its only firmware: the model's ROMs are read
    // before the cartridge goes, so that a ROM file missing leaves the machine running.
    const Rom_Pair pair = Model_Rom_Pair(model, country);
    Rom_System_Loaded = Rom_Basic_Loaded = 0;
    Load_Rom_Pair(f, pair);
    if (Rom_System_Loaded != 1 || Rom_Basic_Loaded != 1) {
      std::string files;
      if (Rom_System_Loaded != 1) files += host::Join_Path(Path_ROM_Folder, pair.system).string();
      if (Rom_Basic_Loaded != 1) files += (files.empty() ? "" : ", ") + host::Join_Path(Path_ROM_Folder, pair.basic).string();
      Restore(f, before);
      if (why != nullptr) *why = "ROM du " + Config_Model_Name(model) + " illisible : " + files;
      return false;
    }
    pair_loaded = true;
  }
  Select_Model(model, country, f, pair_loaded, cartridge, cartridge_type);
  // Firmware is in force when both flags are 1, or when a classic model's core still holds images.
  // For example, a 6128 whose BASIC file is missing while the core holds ROMs gives flags 1 and 0,
  // and the held image makes it pass.
  const bool firmware = (Rom_System_Loaded == 1 && Rom_Basic_Loaded == 1) || (classic && Core_Has_Rom_Image());
  if (!firmware) {
    // Only a Plus gets here: its cartridge could not be loaded, and the core kept the
    // one it had.
    Restore(f, before);
    if (why != nullptr) {
      bool basic = false;
      const std::filesystem::path path =
          !cartridge.empty() ? cartridge
          : model == 6       ? host::Join_Path(Path_CPR_Folder, Rom_File_Names.gx4000_cartridge)
                             : Config_Plus_Cartridge_Path(country, &basic);
      *why = "cartouche du " + Config_Model_Name(model) + " illisible : " + path.string();
    }
    return false;
  }
  switch (tie) {
    case Crtc_Tie::None:
      break;
    case Crtc_Tie::Classic_Zero:
      Setting_Crtc_Type = model >= 4 ? 3 : 0;
      Setting_Crtc_Version = 0;
      break;
    case Crtc_Tie::Asic_On_Plus_Only:
      // A classic model keeps its CRTC unless that CRTC is the ASIC's type 3.
      if (model >= 4 || Setting_Crtc_Type == 3) {
        Setting_Crtc_Type = model >= 4 ? 3 : 0;
        Setting_Crtc_Version = 0;
      }
      break;
  }
  return true;
}

std::filesystem::path Config_Basic_Cartridge_Path(uint8_t country) {
  const RomFileNames& n = Rom_File_Names;
  std::error_code ec;
  // Countries above 2 have no cartridge of their own and go straight to the English one, which is
  // returned without checking that its file exists.
  if (country <= 2) {
    const std::filesystem::path own = host::Join_Path(Path_CPR_Folder, n.basic_cartridge[country]);
    if (std::filesystem::is_regular_file(own, ec)) return own;
  }
  return host::Join_Path(Path_CPR_Folder, n.basic_cartridge[0]);
}

std::filesystem::path Config_Plus_Cartridge_Path(uint8_t country, bool* basic) {
  std::error_code ec;
  if (country <= 2) {
    const std::filesystem::path own = host::Join_Path(Path_CPR_Folder, Rom_File_Names.plus_cartridge[country]);
    if (std::filesystem::is_regular_file(own, ec)) {
      if (basic != nullptr) *basic = false;
      return own;
    }
  }
  if (basic != nullptr) *basic = true;
  return Config_Basic_Cartridge_Path(country);
}

bool Config_Load_Basic_Cartridge(uint8_t model, uint8_t country) {
  if (model != 4 && model != 5) return false;
  const std::filesystem::path path = Config_Basic_Cartridge_Path(country);
  if (File_Load_Cartridge(1, path, 1) != 1) return false;
  const std::string named = Setting_Rom_Cartridge;
  const uint16_t type = Setting_Type_Cartridge;
  Config_Cartridge_In_Force(path, 1);
  Setting_Rom_Cartridge = named;
  Setting_Type_Cartridge = type;
  Rom_Cartridge_Stand_In = path.string();
  Setting_Modele = model;
  Setting_Active_Drive = model == 4 ? 1 : 0;
  Console_Print(">> Cartouche absente : démarrage sur la cartouche BASIC " + path.string() + "\r\n", true);
  if (!named.empty()) Console_Print(">> Cartouche gardée dans la configuration : " + named + "\r\n");
  return true;
}

namespace {

// One shipped file into place, through a temporary file renamed over it, so that an
// interrupted copy never leaves a short ROM under the name.
bool Copy_Into_Place(const std::filesystem::path& from, const std::filesystem::path& to) {
  // A failure to create the folders is ignored; Replace_File's result alone decides the outcome.
  const host::Whole_File read = host::Read_Whole_File(from);
  if (!read.ok()) return false;
  std::error_code ec;
  std::filesystem::create_directories(to.parent_path(), ec);
  return host::Replace_File(to, read.bytes.data(), read.bytes.size());
}

}  // namespace

int Config_Copy_Shipped_Roms(const std::filesystem::path& shipped) {
  if (shipped.empty()) return 0;
  int copied = 0;
  const std::pair<const char*, const std::filesystem::path*> trees[] = {{"ROM", &Path_ROM_Folder},
                                                                         {"CPR", &Path_CPR_Folder}};
  for (const auto& [name, target] : trees) {
    const std::filesystem::path source = shipped / name;
    std::error_code ec;
    // A tree is skipped when its work folder is unset or the shipped source folder is missing.
    if (target->empty() || !std::filesystem::is_directory(source, ec)) continue;
    std::error_code walk;
    // Directory errors are read into `walk`, so a walk error ends that tree's loop without
    // throwing.
    for (auto it = std::filesystem::recursive_directory_iterator(source, walk);
         !walk && it != std::filesystem::recursive_directory_iterator(); it.increment(walk)) {
      std::error_code file;
      if (!it->is_regular_file(file)) continue;
      const std::filesystem::path to = *target / std::filesystem::relative(it->path(), source, file);
      // An existing target is never overwritten, and a file whose relative path or existence check
      // fails is skipped.
      if (file || std::filesystem::exists(to, file) || file) continue;
      if (Copy_Into_Place(it->path(), to)) {
        ++copied;
        Console_Print("Copie de la ROM fournie : " + to.string() + "\r\n");
      } else {
        Console_Print(">> Erreur copie de la ROM fournie : " + to.string() + "\r\n", true, true);
      }
    }
  }
  return copied;
}
