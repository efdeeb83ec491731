// Every value the program stores in a setting, from the control panel, a key or a script,
// is written to the configuration file and read back the same at the next start: none is
// refused there with a red line and replaced by its default.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/config/config.h"
#include "app/config/settings.h"
#include "app/debug/control_panel.h"
#include "app/media/config_load.h"
#include "app/machine/emu_thread.h"
#include "tests/app/panel_fixture.h"

namespace {

class SettingsReadBack : public apptest::Panel_Test {
 protected:
  void TearDown() override {
    Emu_Measured_Cpu_Mhz.store(measured_);
    Panel_Test::TearDown();
  }
  // Writes the file, puts every setting to its default, reads the file back: the value
  // must come back, and no key be refused.
  void Read_Back(const std::string& what, const std::function<double()>& get) {
    const double stored = get();
    Config_Write_File();
    Settings_Set_Defaults();
    Clear_Log();
    ASSERT_EQ(Config_Read_File(), 1) << what;
    EXPECT_EQ(get(), stored) << what;
    EXPECT_EQ(Log().find(">> Fichier de configuration : "), std::string::npos) << what << ": " << Log();
  }
  float measured_ = Emu_Measured_Cpu_Mhz.load();
};

// The panel's Auto takes the measured speed of the machine: a host at 40 % measures
// 1.6 MHz, a host running flat out (F10) 40 MHz.
TEST_F(SettingsReadBack, TheSoundRateAutoStoresReadsBack) {
  const struct {
    float mhz;
    uint32_t stored;
  } rows[] = {{1.6f, 31250}, {4.0f, 62500}, {5.2f, 81250}, {8.5f, 125000}, {40.0f, 125000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mhz);
    Setting_Frq_Sound = 62500;
    Emu_Measured_Cpu_Mhz.store(row.mhz);
    Run_Panel([&](host::Window d) {
      host::headless::Click(d, Panel_Sound_Auto);
      EXPECT_EQ(Text(Panel_Sound_Frequency), std::to_string(row.stored));
      host::headless::Click(d, Panel_Confirm);
    });
    EXPECT_EQ(Setting_Frq_Sound, row.stored);
    Read_Back("FRQ_SOUND", [] { return Setting_Frq_Sound; });
  }
}

// The ends of what each dialog, key and script stores.
TEST_F(SettingsReadBack, EveryValueTheProgramStoresReadsBack) {
  struct Row {
    const char* what;
    std::vector<double> values;
    std::function<void(double)> set;
    std::function<double()> get;
  };
  const auto u8 = [](uint8_t& s) {
    return std::pair<std::function<void(double)>, std::function<double()>>{
        [&s](double v) { s = static_cast<uint8_t>(v); }, [&s] { return s; }};
  };
  const auto u16 = [](uint16_t& s) {
    return std::pair<std::function<void(double)>, std::function<double()>>{
        [&s](double v) { s = static_cast<uint16_t>(v); }, [&s] { return s; }};
  };
  const auto u32 = [](uint32_t& s) {
    return std::pair<std::function<void(double)>, std::function<double()>>{
        [&s](double v) { s = static_cast<uint32_t>(v); }, [&s] { return s; }};
  };
  std::vector<Row> rows;
  const auto add = [&rows](const char* what, std::vector<double> values, auto access) {
    rows.push_back({what, std::move(values), access.first, access.second});
  };
  add("MODELE (panel, cpc_model, --cpc)", {0, 1, 2, 4, 5, 6}, u8(Setting_Modele));
  add("COUNTRY (panel)", {0, 3}, u8(Setting_Country));
  add("EXTENSION_MEMORY (panel, memory_exp)", {0, 2, 3, 4, 7}, u8(Setting_Extension_Memory));
  add("CRTC_TYPE (panel, crtc_select)", {0, 4}, u8(Setting_Crtc_Type));
  add("CRTC_VERSION (crtc_select 1b)", {1}, u8(Setting_Crtc_Version));
  add("MARQUE (panel)", {0, 7}, u8(Setting_Marque));
  add("MONITOR (panel, F11)", {0, 3}, u8(Setting_Monitor));
  add("VIDEO_DISPLAY (panel)", {0, 2}, u16(Setting_Video_Display));
  add("MAPPING_JOYSTICK (joystick dialog, F9)", {0, 1, 2}, u8(Setting_Mapping_Joystick));
  add("MAPPING_CLAVIER (menu, --keyboard)", {0, 1}, u32(Setting_Mapping_Clavier));
  add("FRQ_TIMELAPSE (panel)", {1, 50}, u16(Setting_Frq_Timelapse));
  add("TIMELAPSE_MAX_SNAPSHOT (panel)", {50, 900}, u16(Setting_Timelapse_Max_Snapshot));
  add("WINDOWS_SIZE (F12)", {0, 1, 2}, u16(Setting_Windows_Size));
  add("VOL_SOUND (F7, F8, menu)", {0, 10}, u16(Setting_Vol_Sound));
  add("TYPE_CARTRIDGE (panel, menu)", {0, 1}, u16(Setting_Type_Cartridge));
  add("FRQ_SOUND (panel Init)", {62500}, u32(Setting_Frq_Sound));
  for (const Row& row : rows) {
    for (double v : row.values) {
      SCOPED_TRACE(std::string(row.what) + " = " + std::to_string(v));
      // A 6128 otherwise (the CRTC follows the model).
      Settings_Set_Defaults();
      Setting_Active_Timelapse = 0;
      row.set(v);
      Read_Back(row.what, row.get);
    }
  }
}

}  // namespace
