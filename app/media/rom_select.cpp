#include "app/media/rom_select.h"

#include "app/base/console.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/media/media.h"
#include "core/Core.h"
#include "host/files.h"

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

void Load_Rom_Pair(const char* system, const char* basic) {
  if (File_Load_System_ROM(host::Join_Path(Path_ROM_Folder, system)) == 1) Setting_Rom_System = system;
  if (File_Load_Basic_ROM(host::Join_Path(Path_ROM_Folder, basic)) == 1) Setting_Rom_Basic = basic;
  if (Rom_System_Loaded == 1 && Rom_Basic_Loaded == 1) Core_Load_ROM(Rom_System_Buffer, Rom_Basic_Buffer);
}

void Load_Disk_Rom() {
  if (File_Load_External_ROM(host::Join_Path(Path_ROM_Folder, Rom_File_Names.amsdos), 7) == 1) {
    Setting_Rom_Amsdos = Rom_File_Names.amsdos;
    Setting_External_Rom[7] = Rom_File_Names.amsdos;
  }
}

void Remove_Cartridge() {
  File_Unload_Cartridge();
  Rom_Cartridge_Stand_In.clear();
  Setting_Rom_Cartridge.clear();
  Setting_Type_Cartridge = 0;
}

}  // namespace

void Config_Cartridge_In_Force(const std::filesystem::path& path, uint16_t type) {
  Rom_System_Loaded = Rom_Basic_Loaded = 1;
  Rom_Cartridge_Stand_In.clear();
  Setting_Rom_Cartridge = path.string();
  Setting_Type_Cartridge = type;
  Setting_Rom_System.clear();
  Setting_Rom_Basic.clear();
  Setting_Rom_Amsdos.clear();
  Setting_External_Rom[7].clear();
}

void Config_Select_Model_ROMs(uint8_t model, uint8_t country) {
  Rom_System_Loaded = 0;
  Rom_Basic_Loaded = 0;
  const RomFileNames& n = Rom_File_Names;
  switch (model) {
    case 0: {
      const char* system = country <= 3 ? n.os_464[country] : n.os_464[0];
      const char* basic = country == 1 ? n.basic_464[1] : country == 3 ? n.basic_464[2] : n.basic_464[0];
      Load_Rom_Pair(system, basic);
      Setting_Active_Drive = 0;
      Setting_Rom_Amsdos.clear();
      Setting_External_Rom[7].clear();
      Setting_Modele = 0;
      Remove_Cartridge();
      break;
    }
    case 1:
      Load_Rom_Pair(n.os_664, n.basic_664);
      Load_Disk_Rom();
      Setting_Modele = 1;
      Setting_Active_Drive = 1;
      Remove_Cartridge();
      break;
    case 2: {
      const char* system = country <= 3 ? n.os_6128[country] : n.os_6128[0];
      const char* basic = country <= 2 ? n.basic_6128[country] : n.basic_6128[0];
      Load_Rom_Pair(system, basic);
      Load_Disk_Rom();
      Setting_Modele = 2;
      Setting_Active_Drive = 1;
      Remove_Cartridge();
      break;
    }
    case 4:
    case 5: {
      bool basic = false;
      const std::filesystem::path path = Config_Plus_Cartridge_Path(country, &basic);
      if (File_Load_Cartridge(1, path, 1) != 1) break;
      Config_Cartridge_In_Force(path, 1);
      Setting_Modele = model;
      Setting_Active_Drive = model == 4 ? 1 : 0;
      if (basic) Console_Print(">> Cartouche absente : démarrage sur la cartouche BASIC " + path.string() + "\r\n", true);
      break;
    }
    case 6: {
      Setting_Modele = 6;
      std::filesystem::path path = host::Join_Path(Path_CPR_Folder, n.gx4000_cartridge);
      if (File_Load_Cartridge(1, path, 0) == 1) {
        Config_Cartridge_In_Force(path, 0);
        Setting_Active_Drive = 0;
      }
      break;
    }
    default:
      break;
  }
}

std::filesystem::path Config_Basic_Cartridge_Path(uint8_t country) {
  const RomFileNames& n = Rom_File_Names;
  std::error_code ec;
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
    if (target->empty() || !std::filesystem::is_directory(source, ec)) continue;
    std::error_code walk;
    for (auto it = std::filesystem::recursive_directory_iterator(source, walk);
         !walk && it != std::filesystem::recursive_directory_iterator(); it.increment(walk)) {
      std::error_code file;
      if (!it->is_regular_file(file)) continue;
      const std::filesystem::path to = *target / std::filesystem::relative(it->path(), source, file);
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
