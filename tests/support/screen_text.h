// Reads the characters the firmware printed: each character cell of the screen (its
// place from the CRTC's start address, width and row height, its layout from the Gate
// Array's mode) is matched against the font of the loaded OS ROM (on a Plus with a
// cartridge, of the cartridge's first page). Blank cells read as
// spaces, cells that match no glyph as '?'. Modes 0, 1 and 2; any pen other than the
// paper (pen 0) counts as ink.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// One string per character row of the screen, trailing spaces removed.
std::vector<std::string> Screen_Text_Lines();
// The rows joined with '\n'.
std::string Screen_Text();
// True when some row contains `text`.
bool Screen_Contains(const std::string& text);

}  // namespace testsupport
