// The about box on the headless host: its version line, the texts of each language
// written once when it opens, its picture, and the ways it closes.

#include <gtest/gtest.h>

#include "app/config/settings.h"
#include "app/debug/about_box.h"
#include "tests/app/app_fixture.h"

namespace {

using apptest::App_Test;

using AboutBox = App_Test;

// Counts matches that may overlap, because each search restarts one character after the last
// match: "\r\n\r\n" occurs twice in "\r\n\r\n\r\n".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(AboutBox, ShowsTheVersionAndTheTextsOfTheLanguageFromTheFirstParagraph) {
  struct Case {
    uint8_t language;
    const char* header_start;
    const char* body_start;
    bool thanks;
  } cases[] = {
      {0, "    Brantlow - émulateur des Amstrad CPC", "Brantlow émule les Amstrad CPC 464", true},
      {1, "    Brantlow - an Amstrad CPC", "Brantlow emulates the Amstrad CPC 464", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.language});
    Setting_Language = c.language;
    std::string title, version, header, body;
    // The script runs once App_About_Box below opens its dialog; it copies the texts out so they
    // can be checked after the box has returned.
    host::headless::Script_Dialog([&](host::Window d) {
      title = host::Window_Title(d);
      version = host::Control_Text(d, About_Version);
      header = host::Control_Text(d, About_Header);
      body = host::Control_Text(d, About_Body);
      EXPECT_FALSE(host::Panel_Content(d, About_Picture).ops.empty()) << "the picture is drawn";
      EXPECT_FALSE(host::headless::Type(d, About_Body, "x")) << "read-only";
      // Control 1 is the OK button, and App_About_Box returns its id, 1.
      host::headless::Click(d, 1);
    });
    EXPECT_EQ(App_About_Box(0), 1);
    EXPECT_EQ(title, "À propos de Brantlow") << "one template for both languages";
    EXPECT_EQ(version, std::string("Version ") + App_Version_Text + " - Octobre 2025");
    // rfind with position 0 can only match at the start, so it returns 0 exactly when the text
    // begins with the expected prefix.
    EXPECT_EQ(header.rfind(c.header_start, 0), 0u) << header;
    EXPECT_EQ(body.rfind(c.body_start, 0), 0u) << body;
    EXPECT_EQ(Count(header, "Merci") > 0, c.thanks);
    EXPECT_EQ(Count(body, "\r\n\r\n"), 8u) << "eight paragraphs, each followed by an empty line";
    // If every "\n" belongs to a "\r\n", the two counts are equal; a single bare LF makes them
    // differ.
    EXPECT_EQ(Count(header, "\r\n"), Count(header, "\n")) << "every line ends with CR LF";
  }
}

TEST_F(AboutBox, TextIsWrittenOnceAndTheBoxClosesWithOkOrItsCloseBox) {
  Setting_Language = 1;
  std::string body_after;
  host::headless::Script_Dialog([&](host::Window d) {
    // What used to write the paragraphs again: the box painted anew, brought back, sized.
    host::headless::Focus(d, false);
    host::headless::Focus(d, true);
    host::headless::Resize(d, 700, 500);
    body_after = host::Control_Text(d, About_Body);
    host::headless::Close(d);
  });
  // Closing through the close box returns 2 rather than OK's 1.
  EXPECT_EQ(App_About_Box(0), 2);
  EXPECT_EQ(body_after, App_About_Body_Text(1));
  EXPECT_EQ(Count(body_after, "Happy hours on the CPC!"), 1u);
}

}  // namespace
