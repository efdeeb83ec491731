// The about box (dialog 103): the program's picture, a header with its title, author,
// contact and contributors, a body of explanatory paragraphs and the version line. The
// texts follow LANGUAGE and are written once, when the box opens.
#pragma once

#include <string>

#include "host/ui.h"

enum : int {
  About_Dialog = 103,
  About_Body = 1379,     // read-only text, grey Verdana
  About_Header = 1380,   // read-only text, bold Consolas
  About_Version = 1386,  // static
  About_Picture = 1409,  // drawing panel
};

// "Version " + App_Version_Text + " - Octobre 2025".
std::string App_About_Version_Line();
// The two texts for a language (0 French, 1 English); lines end with "\r\n".
std::string App_About_Header_Text(int language);
std::string App_About_Body_Text(int language);

// Fills both text boxes for LANGUAGE; the body is shown from its first paragraph.
void App_About_Fill_Text(host::Window dialog);
void DBox_About(const host::Event& event);
// Runs the box on the UI thread; returns 1 (OK), 2 (closed) or -1.
int App_About_Box(host::Window owner);
