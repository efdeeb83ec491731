// The command line, read twice during start-up. The first pass only takes the
// configuration folder ("--config-file=", before the configuration file is read); the
// second, once the main window exists, acts at once on ROMs, the machine, its CRTC, the
// input mappings, full screen, a snapshot and a cartridge, and keeps the rest (disk,
// binary, tape, script, mute, automatic start) for Cmdline_Apply_Request, which the first
// emulation start runs on a worker of its own.
//
// The line is the program's arguments joined by blanks. An option is found anywhere in
// it (first occurrence, case-sensitive); its value runs up to the blank before the next
// "--", or to the end of the line. A line without any "--" is one file path. Double
// quotes are removed first.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct CommandLineRequest {
  uint32_t Pending = 0;  // something is left for Cmdline_Apply_Request
  std::string Disk_Path;
  std::string Binary_Path;
  std::string Tape_Path;
  std::string Snapshot_Path;
  std::string CSL_Path;
  std::string Config_Folder;
  std::array<std::string, 16> Rom_Path;  // "--romN=" for slots 1..15; 0 stays empty
  uint16_t Drive = 0;                    // drive of Disk_Path: always A
  std::string Run_Name;
  uint32_t Autorun = 0;
  uint32_t Mute = 0;
};

extern CommandLineRequest Cmdline_Request;

// The arguments (without the program's own path) as one line.
std::string Cmdline_Join(const std::vector<std::string>& args);
// pass 1: the configuration folder only; pass 0: everything.
void Cmdline_Parse(const std::string& line, CommandLineRequest& request, uint32_t pass);
// In this order: mute, disk, binary (after a second of emulated time), tape, script,
// automatic start (the
// CRTC out of its VSYNC, then the text typed). Runs on a worker: what touches the
// window or the media goes to the window thread, the waits and the typing stay here.
void Cmdline_Apply_Request(CommandLineRequest request);
// Starts Cmdline_Apply_Request with a copy of the request on a worker and clears its
// Pending flag; false when nothing was pending or the worker cannot start.
bool Cmdline_Start_Apply(CommandLineRequest& request);
