// Typing on each host keyboard layout the program knows: the layout set on the private X
// server with setxkbmap, the program told the same layout, keys sent with xdotool by the
// names the layout gives them (a key named twice on a layout is sent by its keycode, with
// Shift or AltGr), and each character read back from the BASIC prompt's echo.
//
// By character (--keybPC) every key types on the English machine the character it shows
// on the host. By position (--keybCPC) every key presses the English machine's key at the
// same place, Shift for Shift: the letters that move on a layout (AZERTY, QWERTZ) and the
// symbol keys type what the machine's key there shows.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/desktop/desktop_fixture.h"

namespace desktop {

struct Host_Layout {
  const char* xkb_layout;
  const char* xkb_variant;
  int index;  // the program's layout number (CPC_KEYBOARD_LAYOUT)
  const char* by_character_keys;
  const char* by_character_text;
  const char* by_position_keys;
  const char* by_position_text;
};

// German, the layout the default run types (QWERTZ, AltGr symbols, a dead key).
inline const Host_Layout German_Layout = {"de", "", 5,
     "y z exclam quotedbl numbersign dollar percent shift+15 apostrophe parenleft parenright underscore minus equal 49 at bar bracketleft braceleft colon asterisk semicolon plus bracketright braceright backslash comma less period greater slash question",
     "yz!\"#$%&'()_-=^@|[{:*;+]}\\,<.>/?",
     "49 ssharp dead_acute z udiaeresis plus odiaeresis adiaeresis numbersign less y comma period minus shift+20 shift+61",
     "\\-^y@[:;]\\z,./=?"};

inline void PrintTo(const Host_Layout& layout, std::ostream* os) {
  *os << layout.xkb_layout << (*layout.xkb_variant != 0 ? "(" : "") << layout.xkb_variant
      << (*layout.xkb_variant != 0 ? ")" : "");
}

class Host_Layouts_Test : public Desktop_Program_Test {
 protected:
  // The layout on the X server, then the program started in the mapping mode and the
  // keys typed at the prompt; every character must be echoed as expected.
  void Check(const Host_Layout& layout, bool by_character) {
    SCOPED_TRACE(std::string(layout.xkb_layout) + (by_character ? " by character" : " by position"));
    std::string setxkbmap = std::string("setxkbmap ") + layout.xkb_layout;
    if (*layout.xkb_variant != 0) setxkbmap += std::string(" -variant ") + layout.xkb_variant;
    if (!Have_Tool("setxkbmap")) GTEST_SKIP() << "setxkbmap is missing (scripts/install-deps.sh installs x11-xkb-utils)";
    ASSERT_TRUE(x_.Run(setxkbmap)) << setxkbmap;
    keyboard_layout_ = layout.index;
    Start_Program({by_character ? "--keybPC" : "--keybCPC"});
    ASSERT_FALSE(window_.empty());
    ASSERT_TRUE(Screen_Shows_Row("Ready")) << Joined(text_);
    ASSERT_TRUE(Focus(window_));
    const std::string text = by_character ? layout.by_character_text : layout.by_position_text;
    std::istringstream keys(by_character ? layout.by_character_keys : layout.by_position_keys);
    std::vector<std::string> names;
    for (std::string k; keys >> k;) names.push_back(k);
    ASSERT_EQ(names.size(), text.size());
    EXPECT_TRUE(Type_Keys(names, text)) << "the keys " << (by_character ? layout.by_character_keys : layout.by_position_keys)
                                        << " should type \"" << text << "\"; typing:" << typing_ << "; the screen reads:\n"
                                        << Joined(text_);
  }
};

}  // namespace desktop
