// The CPU_Free gauge on the status bar (the share of processor time left free, or a
// status word in its place) and the tape counter on the toolbar. Both draw into their
// graph panel sets (graph_panels.h), made once at start-up; callable from any thread.
#pragma once

#include <string>

#include "host/ui.h"

// The gauge's picture for a panel of width x height: gradient, grid and frame, then the
// marker at `percent` (capped at 100) or, when the text is not empty, the text instead.
host::Display_List Gauge_Picture(float width, float height, float percent, const std::string& text);
// The tape counter's picture: the text on white.
host::Display_List Tape_Counter_Picture(const std::string& text);

// Draw on the main window's panels; nothing happens before their sets exist.
void Video_Draw_CPU_Free(float percent, std::string text);
void Video_Draw_Tape_Text(std::string text);
