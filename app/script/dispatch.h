// What becomes of a file given by name: dropped on the picture, named on the command
// line or chosen with the text-or-binary command. Its content decides first (disk,
// tape, snapshot, binary, cartridge, as the core recognises them); a file the core does
// not recognise is run as a script when its name holds ".csl", typed into the machine
// on a worker of its own when it holds ".txt". Paths keep their case: only the copy the
// name tests look at is lower-cased.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/machine/status_timers.h"

// CSL_Type_Text_Running (status_timers.h) is non-zero while a text file is being typed.
// The folder of the last text file chosen in the typing's own open dialog.
extern std::filesystem::path Path_Last_Text_Folder;

// A path handed to a script or typing thread holds at most this many UTF-16 units.
constexpr size_t Thread_Path_Maximum = 499;
// False, with a console line, for a longer path.
bool File_Thread_Path_Fits(const std::filesystem::path& path);

// The path's letters A-Z in lower case, for the name tests.
std::string File_Lower_Name(const std::filesystem::path& path);
// "CALL&" and the address in upper-case hexadecimal without leading zeros.
std::string File_Call_Text(uint16_t address);

// On the window thread.
void File_Dispatch_By_Extension(const std::filesystem::path& path);
// Starts typing the text file (an empty path asks with the open dialog); false when no
// file was chosen, the path is too long or the worker cannot start.
bool File_Type_Text_File(std::filesystem::path path);
// The largest text file typed to the machine: far more than any program it can hold as
// text (a whole memory's listing is a few hundred KB), so that a huge file is refused
// before it is read instead of queued into the host's memory.
constexpr uint64_t Typed_Text_Largest = 1u << 20;
// The typing worker: each line of the UTF-8 file (a byte-order mark skipped, a carriage
// return before the line feed dropped) typed with RETURN, each key held until the
// firmware has read the keyboard; ends early on an emulation stop, Esc or a stop request.
void Thread_Type_Text_File(const std::filesystem::path& path);
// Types "CALL&" and the entry address on a worker (1 s first, 100 ms per key, RETURN).
bool File_Type_Call_Address(uint16_t address);
// The toolbar's text-or-binary command: a ".bin" loads as an AMSDOS binary (and is called
// when it has an entry and AUTORUN_BINARY_FILE is 1), a ".txt" is typed when no text is
// being typed already. 1 when a file was chosen, 0 when the dialog was cancelled.
int File_Load_Text_Or_Binary();
