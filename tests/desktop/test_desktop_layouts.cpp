// Typing on a German keyboard (QWERTZ, AltGr symbols, a dead key) in both mapping modes:
// the layout of the whole table kept in the default run.

#include <gtest/gtest.h>

#include "tests/desktop/host_layouts.h"

namespace {

using namespace desktop;

const Host_Layout German = {"de", "", 5,
     "y z exclam quotedbl numbersign dollar percent shift+15 apostrophe parenleft parenright underscore minus equal 49 at bar bracketleft braceleft colon asterisk semicolon plus bracketright braceright backslash comma less period greater slash question",
     "yz!\"#$%&'()_-=^@|[{:*;+]}\\,<.>/?",
     "49 ssharp dead_acute z udiaeresis plus odiaeresis adiaeresis numbersign less y comma period minus shift+20 shift+61",
     "\\-^y@[:;]\\z,./=?"};

class HostLayouts : public Host_Layouts_Test {};

TEST_F(HostLayouts, GermanTypesWhatItsKeysShowByCharacter) { Check(German, true); }
TEST_F(HostLayouts, GermanKeysPressTheMachinesKeysAtTheirPlaceByPosition) { Check(German, false); }

}  // namespace
