// A controller made with SDL's virtual joystick interface on the desktop backend (no
// device needed): found when plugged in, its stick, hat and buttons reach the joystick
// row of the emulated keyboard matrix, and pulling it out releases every line.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "app/debug/joystick_dialog.h"
#include "app/machine/joystick_poll.h"
#include "app/ui/toolbar.h"
#include "core/Core.h"
#include "host/host.h"
#include "tests/host_qt/qt_test_support.h"
#include "tools/cpc_driver.h"

namespace {

// A 6128 running a two-byte loop in place of its lower ROM: the keyboard matrix is
// scanned at each frame's end whatever the program does.
void Start_Machine() {
  cpcdriver::Model model{"test", 2, 0};
  CoreInitParams p = cpcdriver::Make_Params(model, 0);
  Core_Initialize_Emulator(&p, nullptr);
  const std::vector<uint8_t> lower = cpcdriver::Pad_ROM({0x18, 0xFE});
  const std::vector<uint8_t> basic(16384, 0xFF);
  Core_Load_ROM(lower.data(), basic.data());
  // The firmware's 50 Hz screen, so that frames end (and the matrix is scanned).
  const uint8_t regs[16] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0};
  for (uint8_t r = 0; r < 16; ++r) Core_CRTC_Write_Register(r, regs[r]);
}

// Row 9 as the keyboard scan leaves it after a poll and two frames: a 0 bit is a line
// held (bit 0 up, 1 down, 2 left, 3 right, 4 fire 1, 5 fire 2, 6 fire 3).
uint8_t Row_9_After_Poll() {
  Emu_Poll_Joystick();
  cpcdriver::Run_Frames(2);
  uint8_t matrix[16] = {};
  Core_Key_Direct_Read(matrix, nullptr);
  return matrix[9];
}

TEST(JoystickPollVirtual, AVirtualControllerDrivesTheJoystickRowAndUnpluggingReleasesIt) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  qt_test::Install_Once();
  for (const SDL_JoystickType type : {SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_JOYSTICK_TYPE_UNKNOWN}) {
    SCOPED_TRACE(static_cast<int>(type));
    const int before = host::Joystick_Count();
    const int index = SDL_JoystickAttachVirtual(type, 2, 4, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    // Plugged in while the program runs: the backend finds it on its own.
    ASSERT_TRUE(qt_test::Spin_Until([&] { return host::Joystick_Count() == before + 1; }));
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    ASSERT_NE(stick, nullptr);
    host::Joystick_Caps caps;
    ASSERT_TRUE(host::Joystick_Caps_Of(index, caps));
    EXPECT_EQ(caps.axes, 2);
    EXPECT_EQ(caps.buttons, 4);
    EXPECT_TRUE(caps.has_pov);

    Start_Machine();
    Joystick_Mode = 0;
    Config_Joystick_Detect();
    ASSERT_EQ(Joystick_Mode.load(), 1u);
    Joystick_Selected = static_cast<uint16_t>(index);
    EXPECT_EQ(Row_9_After_Poll(), 0xFF);

    SDL_JoystickSetVirtualAxis(stick, 0, 32767);
    SDL_JoystickSetVirtualButton(stick, 0, 1);
    EXPECT_EQ(Row_9_After_Poll(), 0xFF & ~0x08 & ~0x10) << "right and fire 1";

    SDL_JoystickSetVirtualAxis(stick, 0, 0);
    SDL_JoystickSetVirtualButton(stick, 0, 0);
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_UP);
    EXPECT_EQ(Row_9_After_Poll(), 0xFF & ~0x01) << "the hat up";

    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_CENTERED);
    SDL_JoystickSetVirtualAxis(stick, 0, -32768);
    SDL_JoystickSetVirtualAxis(stick, 1, 32767);
    for (int b = 0; b < 3; ++b) SDL_JoystickSetVirtualButton(stick, b, 1);
    EXPECT_EQ(Row_9_After_Poll(), 0xFF & ~0x04 & ~0x02 & ~0x70) << "left, down and the three fires";

    // Pulled out with everything held: the next poll lets every line go.
    SDL_JoystickClose(stick);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
    EXPECT_EQ(Row_9_After_Poll(), 0xFF);
    ASSERT_TRUE(qt_test::Spin_Until([&] { return host::Joystick_Count() == before; }));
    Config_Joystick_Detect();
    EXPECT_EQ(Row_9_After_Poll(), 0xFF);
  }
  Joystick_Mode = 0;
}

}  // namespace
