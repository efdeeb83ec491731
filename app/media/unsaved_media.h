// What the program holds that is not written back yet, named for a program made to end
// at once without its close (host::Unsaved_Now): each drive whose disk the machine
// changed since it was last written, and the tape while a recording runs or waits to be
// written.
#pragma once

#include <string>
#include <vector>

// One entry each, "disk A: FILE", "disk B: no file (the snapshot's own)" or "tape: FILE",
// FILE being where the write-back would have gone. On the UI thread.
std::vector<std::string> Media_Unsaved_Now();
