// Typing on every other host keyboard layout the program knows, in both mapping modes.

#include <gtest/gtest.h>

#include "tests/desktop/host_layouts.h"

namespace {

using namespace desktop;

// The key left of 1 on the French and Belgian layouts types only characters the
// machine lacks (² ³): the key map has nothing to find it by, and it is left out.
const Host_Layout Layouts[] = {
    // French
    {"fr", "", 0,
     "a z q w m exclam quotedbl numbersign 35 percent 10 apostrophe parenleft parenright underscore minus equal 34 ISO_Level3_Shift+19 ISO_Level3_Shift+15 bracketleft braceleft colon asterisk semicolon plus bracketright braceright backslash comma 94 period shift+94 slash question",
     "azqwm!\"#$%&'()_-=^@|[{:*;+]}\\,<.>/?",
     "parenright equal a z 34 35 q m ugrave asterisk 94 w comma semicolon colon exclam shift+20 shift+61",
     "-^qw@[a:;]\\zm,./=?"},
    // English (United Kingdom)
    {"gb", "", 1,
     "exclam quotedbl numbersign dollar percent shift+16 apostrophe parenleft parenright underscore minus equal asciicircum shift+48 shift+94 34 shift+34 colon asterisk semicolon plus 35 shift+35 94 comma shift+59 period shift+60 slash question",
     "!\"#$%&'()_-=^@|[{:*;+]}\\,<.>/?",
     "grave minus equal 34 35 semicolon apostrophe numbersign 94 comma period slash shift+20 shift+61",
     "\\-^@[:;]\\,./=?"},
    // English (United States)
    {"us", "", 2,
     "exclam quotedbl numbersign dollar percent ampersand apostrophe parenleft parenright underscore minus equal asciicircum at shift+51 bracketleft braceleft colon asterisk semicolon plus bracketright braceright backslash comma shift+59 period shift+60 slash question",
     "!\"#$%&'()_-=^@|[{:*;+]}\\,<.>/?",
     "grave minus equal bracketleft bracketright semicolon apostrophe backslash comma period slash shift+20 shift+61",
     "\\-^@[:;],./=?"},
    // Spanish
    {"es", "", 3,
     "exclam quotedbl numbersign shift+13 percent shift+15 apostrophe parenleft parenright underscore minus equal dead_circumflex ISO_Level3_Shift+11 ISO_Level3_Shift+10 ISO_Level3_Shift+17 ISO_Level3_Shift+16 colon asterisk semicolon plus ISO_Level3_Shift+18 ISO_Level3_Shift+19 ISO_Level3_Shift+49 comma 94 period shift+94 slash question",
     "!\"#$%&'()_-=^@|[{:*;+]}\\,<.>/?",
     "49 apostrophe 21 dead_grave plus ntilde dead_acute ccedilla 94 comma period minus shift+20 shift+61",
     "\\-^@[:;]\\,./=?"},
    // Danish
    {"dk", "", 4,
     "exclam quotedbl numbersign dollar percent shift+15 apostrophe parenleft parenright underscore minus equal shift+35 ISO_Level3_Shift+11 bar bracketleft braceleft colon asterisk semicolon plus bracketright braceright backslash comma 94 period shift+94 slash question",
     "!\"#$%&'()_-=^@|[{:*;+]}\\,<.>/?",
     "49 plus 21 aring 35 ae oslash apostrophe 94 comma period minus shift+20 shift+61",
     "\\-^@[:;]\\,./=?"},
    // Italian
    {"it", "", 6,
     "exclam quotedbl numbersign dollar percent shift+15 apostrophe parenleft parenright underscore minus equal asciicircum ISO_Level3_Shift+24 bar ISO_Level3_Shift+17 ISO_Level3_Shift+16 colon asterisk semicolon plus ISO_Level3_Shift+18 ISO_Level3_Shift+19 backslash comma 94 period shift+94 slash question",
     "!\"#$%&'()_-=^@|[{:*;+]}\\,<.>/?",
     "backslash apostrophe igrave egrave plus ograve agrave ugrave 94 comma period minus shift+20 shift+61",
     "\\-^@[:;]\\,./=?"},
    // Portuguese
    {"pt", "", 7,
     "exclam quotedbl numbersign shift+13 percent shift+15 apostrophe parenleft parenright underscore minus equal shift+51 ISO_Level3_Shift+11 bar bracketleft braceleft colon asterisk semicolon plus bracketright braceright 49 comma 94 period shift+94 slash question",
     "!\"#$%&'()_-=^@|[{:*;+]}\\,<.>/?",
     "49 apostrophe 21 plus 35 ccedilla 48 51 94 comma period minus shift+20 shift+61",
     "\\-^@[:;]\\,./=?"},
    // Belgian
    {"be", "", 8,
     "a z q w m exclam quotedbl numbersign 35 percent 10 apostrophe parenleft parenright underscore minus equal dead_circumflex ISO_Level3_Shift+11 bar ISO_Level3_Shift+17 ISO_Level3_Shift+16 colon asterisk semicolon plus bracketright braceright ISO_Level3_Shift+20 comma 94 period shift+94 slash question",
     "azqwm!\"#$%&'()_-=^@|[{:*;+]}\\,<.>/?",
     "parenright minus a z dead_circumflex 35 q m ugrave mu 94 w comma semicolon colon equal shift+20 shift+61",
     "-^qw@[a:;]\\zm,./=?"},
    // Swiss
    {"ch", "", 9,
     "y z exclam quotedbl numbersign 51 percent shift+15 apostrophe parenleft parenright underscore minus equal dead_circumflex ISO_Level3_Shift+11 ISO_Level3_Shift+10 bracketleft braceleft colon asterisk semicolon plus ISO_Level3_Shift+18 ISO_Level3_Shift+19 backslash comma 94 period shift+94 slash question",
     "yz!\"#$%&'()_-=^@|[{:*;+]}\\,<.>/?",
     "49 apostrophe dead_circumflex z udiaeresis dead_diaeresis odiaeresis adiaeresis 51 94 y comma period minus shift+20 shift+61",
     "\\-^y@[:;]\\z,./=?"},
    // English (Canada)
    {"ca", "eng", 10,
     "exclam quotedbl numbersign dollar percent ampersand apostrophe parenleft parenright underscore minus equal asciicircum at shift+51 bracketleft braceleft colon asterisk semicolon plus bracketright braceright 51 comma less period greater slash question",
     "!\"#$%&'()_-=^@|[{:*;+]}\\,<.>/?",
     "grave minus equal bracketleft bracketright semicolon apostrophe 51 comma period slash shift+20 shift+61",
     "\\-^@[:;],./=?"},
};

// Each Host_Layout in Layouts becomes one instance of this suite. The fixture supplies Check,
// whose second argument picks the mapping mode: true types by character, false presses by
// position. It runs on every parameterised test below, so an entry must be complete for both
// modes.
class HostLayouts : public Host_Layouts_Test, public ::testing::WithParamInterface<Host_Layout> {};

// By character: each host key is expected to type the character it shows on that layout. Keys
// reached through AltGr (ISO_Level3_Shift) are part of this. Keys a layout has no way to type,
// such as the French ² key, are left out of its table.
TEST_P(HostLayouts, TypesWhatItsKeysShowByCharacter) { Check(GetParam(), true); }
// German is kept out of Layouts and gets its own fixed suite. Its by-position check already runs
// in the default suite, so only its by-character check lives here with the other slow layouts.
class HostLayoutsGerman : public Host_Layouts_Test {};
// German_Layout is the same table the default run uses by position, here checked by character.
TEST_F(HostLayoutsGerman, TypesWhatItsKeysShowByCharacter) { Check(German_Layout, true); }
// By position: each host key presses the machine's key found at the same place, whatever character
// the host layout prints on it. It shares its parameters with the by-character test through the
// single instantiation below.
TEST_P(HostLayouts, KeysPressTheMachinesKeysAtTheirPlaceByPosition) { Check(GetParam(), false); }

// A single instantiation covers both parameterised tests of the suite, so the ten entries of
// Layouts give twenty tests. Each entry is run once by character and once by position.
INSTANTIATE_TEST_SUITE_P(Every, HostLayouts, ::testing::ValuesIn(Layouts),
                         [](const ::testing::TestParamInfo<Host_Layout>& info) {
                           // The test name is the xkb layout followed by its variant, for example
                           // "fr" + "" gives "fr" and "ca" + "eng" gives "caeng". The names must
                           // be unique and hold only letters, digits and underscores. The ten
                           // layout codes in the table are all distinct, so every generated name
                           // is unique.
                           return std::string(info.param.xkb_layout) + info.param.xkb_variant;
                         });

}  // namespace
