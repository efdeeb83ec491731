// The resources built into the program: both main menus, the accelerators, the strings,
// the dialog layouts and the toolbar strip, and the parsers behind them.

#include <gtest/gtest.h>

#include <set>

#include "host/resources.h"

namespace {

using namespace host;

// Pairs a menu command id with the index of the popup that must hold it. The table lists each
// command once, so its size is the number of commands a menu must have in all.
struct Command_At {
  int command;
  int popup;
};

// Every menu command of the main window and the popup that holds it (0 Tape,
// 1 Floppy_A, 2 Outils, 3 Volume, 4 Floppy_B, 5 CSL, 6 SNA, 7 Cartouche).
const Command_At Menu_Commands[] = {
    {32807, 0}, {32806, 0}, {32823, 0}, {32837, 0}, {32836, 0}, {32835, 0}, {32808, 0},
    {32812, 1}, {32822, 1}, {32814, 1}, {32831, 1}, {32825, 1}, {32829, 1}, {32811, 1},
    {32855, 4}, {32856, 4}, {32857, 4}, {32858, 4}, {32859, 4}, {32860, 4}, {32861, 4},
    {32817, 2}, {32818, 2}, {32820, 2},
    {32845, 3}, {32851, 3}, {32852, 3}, {32853, 3}, {32854, 3}, {32849, 3},
    {32864, 5}, {32865, 5}, {32839, 5},
    {32869, 6},
    {32876, 7}, {32877, 7},
};

// Both menus, 163 (French) and 165 (English), as the next test loads them, get the same checks.
// Each must have eight popups, must find every listed command in the popup the table gives, and
// must give that command some text.
TEST(Resources, EveryCommandSitsInBothMenusAtItsPopup) {
  for (int id : {163, 165}) {
    auto menu = Load_Menu(id);
    ASSERT_TRUE(menu.has_value()) << id;
    ASSERT_EQ(menu->popups.size(), 8u) << id;
    for (const auto& c : Menu_Commands) {
      // -1 is an index no popup has, so a popup that Find left unset cannot pass as popup 0.
      int popup = -1;
      const Menu_Item* item = menu->Find(c.command, &popup);
      ASSERT_NE(item, nullptr) << "menu " << id << " command " << c.command;
      EXPECT_EQ(popup, c.popup) << "menu " << id << " command " << c.command;
      EXPECT_FALSE(item->text.empty());
    }
    // Nothing else, and no command twice.
    std::set<int> seen;
    // Separators carry no command and are skipped. Every other command must go into the set fresh,
    // so a repeat fails at that item. The size check then fails if a menu holds a command the
    // table lacks.
    for (const auto& p : menu->popups) {
      for (const auto& i : p.items) {
        if (i.separator) continue;
        EXPECT_TRUE(seen.insert(i.command).second) << "menu " << id << " repeats " << i.command;
      }
    }
    EXPECT_EQ(seen.size(), std::size(Menu_Commands));
  }
}

TEST(Resources, PopupTitlesAndTexts) {
  auto fr = Load_Menu(163), en = Load_Menu(165);
  ASSERT_TRUE(fr && en);
  // Titles are compared by index, so their order matters. The two menus differ here only in the
  // second title.
  const char* fr_titles[] = {"Tape", "Floppy_A", "Outils", "Volume", "Floppy_B", "CSL", "SNA", "Cartouche"};
  const char* en_titles[] = {"Tape", "Floppy", "Outils", "Volume", "Floppy_B", "CSL", "SNA", "Cartouche"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(fr->popups[i].title, fr_titles[i]);
    EXPECT_EQ(en->popups[i].title, en_titles[i]);
  }
  struct Text_Case {
    int command;
    const char* fr;
    const char* en;
  };
  const Text_Case texts[] = {
      {32807, "Analyse ficher son (WAV)", "Analyze sound file  (WAV)"},
      {32837, "Protection écriture", "Write protection"},
      {32829, "Insérer Disquette vierge", "Insert Blank Disk"},
      {32820, "Mode Console", "Console Mode"},
      {32864, "Création CSL", "Create CSL"},
      {32849, "MUTE", "MUTE"},
  };
  for (const auto& t : texts) {
    EXPECT_EQ(fr->Find(t.command)->text, t.fr);
    EXPECT_EQ(en->Find(t.command)->text, t.en);
  }
  // 164 lies between the two menu ids but holds no menu, and Load_Menu reports that as an empty
  // optional.
  EXPECT_FALSE(Load_Menu(164).has_value());
}

TEST(Resources, ToolbarStripHoldsTheFiftyFiveImages) {
  EXPECT_EQ(Toolbar_Image_Count(), 55);
  EXPECT_EQ(Toolbar_Strip().height, 24);
  // The strip is one row of 24-by-24 images side by side, so 55 images make it 55 × 24 = 1320
  // pixels wide.
  EXPECT_EQ(Toolbar_Strip().width, 55 * 24);
  // Each picture the buttons use is drawn (the placeholders 15-17, 20 and 33 are
  // blank); transparent pixels let the bar show through.
  const std::set<int> blank = {15, 16, 17, 20, 33};
  std::set<std::vector<uint32_t>> distinct;
  for (int i = 0; i < 55; ++i) {
    Image img = Toolbar_Image(i);
    int opaque = 0;
    // A pixel counts as opaque when its top byte, the alpha, is not zero. A drawn image needs more
    // than 20 such pixels and fewer than all 576.
    for (uint32_t p : img.pixels) opaque += (p >> 24) != 0;
    if (blank.count(i)) {
      EXPECT_EQ(opaque, 0) << i;
    } else {
      EXPECT_GT(opaque, 20) << i;
      EXPECT_LT(opaque, 24 * 24) << i;
      // Images are compared by their whole pixel vectors, so two drawn images with identical
      // pixels fail whatever their indices.
      EXPECT_TRUE(distinct.insert(img.pixels).second) << "image " << i << " repeats another";
    }
  }
  // REC is red in its middle; an index outside the strip is fully transparent.
  EXPECT_EQ(Toolbar_Image(10).At(12, 12), 0xFFE02020u);
  // Index 55 is one past the last image.
  for (uint32_t p : Toolbar_Image(55).pixels) EXPECT_EQ(p, 0u);
}

TEST(Resources, AcceleratorsStringsAndDialogs) {
  auto acc = Load_Accelerators(109);
  ASSERT_TRUE(acc.has_value());
  ASSERT_FALSE(acc->keys.empty());
  for (const auto& k : acc->keys) {
    EXPECT_TRUE(k.ctrl && k.alt) << k.vk;  // plain keys belong to the emulated keyboard
  }
  EXPECT_EQ(Load_String(120, 0), "Lignes : ");
  EXPECT_EQ(Load_String(120, 1), "Lines  : ");
  EXPECT_EQ(Load_String(112, 1), "\nL'application va se terminer");  // falls back to French
  // An id with no string gives an empty string rather than an error.
  EXPECT_EQ(Load_String(9999, 0), "");
  auto d = Load_Dialog(900);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->title, "Réglages d'essai");
  // Controls are read by index in layout order: the sixth is a hex-only edit that takes keys, and
  // the eighth is a group frame.
  ASSERT_EQ(d->controls.size(), 12u);
  EXPECT_EQ(d->controls[5].kind, Kind::Edit);
  EXPECT_EQ(d->controls[5].style, Style_Want_Keys | Style_Hex_Only);
  EXPECT_EQ(d->controls[7].style, Style_Group);
}

TEST(Resources, ParsersRefuseFaultyTextsAndNameTheLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* fault;
  };
  // Each fault is a fragment searched for in the error text, so a parser may add its own wording
  // around it. Lines count from 1, at "menu 1".
  const Case menus[] = {
      {"unclosed menu", "menu 1\n popup \"A\"\n end\n", "not closed"},
      {"item outside a popup", "menu 1\n item 5 \"x\"\nend\n", "line 2"},
      {"unterminated text", "menu 1\n popup \"A\n", "line 2: unterminated"},
      {"bad flag", "menu 1\n popup \"A\"\n  item 5 \"x\" ticked\n end\nend\n", "line 3"},
  };
  for (const auto& c : menus) {
    std::string error;
    EXPECT_TRUE(Parse_Menus(c.text, &error).empty()) << c.name;
    EXPECT_NE(error.find(c.fault), std::string::npos) << c.name << ": " << error;
  }
  std::string error;
  EXPECT_TRUE(Parse_Dialogs("dialog 1 \"d\" 10 10\n control slider 2 \"\" 0 0 1 1\nend\n", &error).empty());
  EXPECT_NE(error.find("line 2"), std::string::npos);
  EXPECT_TRUE(Parse_Accelerators("accelerators 1\n key F13x 5\nend\n", &error).empty());
  EXPECT_FALSE(Parse_Image_Strip("strip 2 1\ncolor a #FF0000\nimage 0 x\nab\n", &error).has_value());
  EXPECT_NE(error.find("line 4"), std::string::npos);
  // The same strip declared two pixels high, with only one row given, is refused as well.
  EXPECT_FALSE(Parse_Image_Strip("strip 2 2\ncolor a #FF0000\nimage 0 x\naa\n", &error).has_value());
  // A colour of "none" gives 0, fully transparent. Image 0 "a." and image 1 ".a" then read red,
  // clear, clear, red.
  auto good = Parse_Image_Strip("strip 2 1\ncolor a #FF0000\ncolor . none\nimage 0 x\na.\nimage 1 y\n.a\n", &error);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->pixels, (std::vector<uint32_t>{0xFFFF0000u, 0, 0, 0xFFFF0000u}));
}

}  // namespace
