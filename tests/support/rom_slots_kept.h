// The ROMs as a test found them, put back when it ends: the lower ROM and BASIC's slot
// a model or a ROM key loaded, the disc ROM a test boots with, or the ROMs a started
// program loaded from its configuration, are not left to the tests run after it in the
// same process.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/Core.h"

namespace testsupport {

class Rom_Slots_Kept {
 public:
  Rom_Slots_Kept() {
    CoreParamOut out{};
    Core_Get_Param_OUT(&out);
    lower_.assign(out.Lower_ROM, out.Lower_ROM + 16384);
    basic_.assign(out.Upper_ROM_Slots[0], out.Upper_ROM_Slots[0] + 16384);
    basic_loaded_ = out.Upper_ROM_Loaded[0] != 0;
    for (int slot = 1; slot < 256; ++slot) {
      if (out.Upper_ROM_Loaded[slot] == 0) continue;
      const uint8_t* image = out.Upper_ROM_Slots[slot];
      loaded_.emplace_back(slot, std::vector<uint8_t>(image, image + 16384));
    }
  }
  ~Rom_Slots_Kept() {
    Core_Load_ROM(lower_.data(), basic_.data());
    if (!basic_loaded_) Core_Unload_EXT_ROM(0);
    CoreParamOut out{};
    Core_Get_Param_OUT(&out);
    for (int slot = 1; slot < 256; ++slot) {
      if (out.Upper_ROM_Loaded[slot] != 0) Core_Unload_EXT_ROM(static_cast<uint8_t>(slot));
    }
    for (const auto& [slot, image] : loaded_) Core_Load_EXT_ROM(image.data(), static_cast<uint16_t>(slot));
  }
  Rom_Slots_Kept(const Rom_Slots_Kept&) = delete;
  Rom_Slots_Kept& operator=(const Rom_Slots_Kept&) = delete;

 private:
  std::vector<uint8_t> lower_, basic_;
  bool basic_loaded_ = false;
  std::vector<std::pair<int, std::vector<uint8_t>>> loaded_;
};

}  // namespace testsupport
