// Screenshot markers: a program in the machine asks for a picture by running two of the
// ED-prefixed opcodes the processor leaves unassigned, one right after the other, low
// byte first (ED 34 then ED 12 saves BRANTLOW_<CRTC>_1234.bmp in the SCREEN folder).
// ED 00 ED 00 tells a script's wait_ssm0000 to go on; ED FF alone writes a snapshot and
// ED FE alone a screenshot under the running script's names. Watched only while
// Emu_SSM_Enabled is 1, by the emulation thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// 1 once the pair ED 00 ED 00 has run; cleared when a later marker is followed by an
// ordinary instruction.
extern std::atomic<uint32_t> SSM_Zero_Seen;
// The screenshot markers are watched (menu item "Activer SSM"); read by the emulation
// thread.
extern std::atomic<uint32_t> Emu_SSM_Enabled;

// The screenshot and snapshot names of the script that ran last (empty at its start): a
// script sets them, a marker saves under them.
void CSL_Publish_Names(const std::string& screenshot, const std::string& snapshot);
std::string CSL_Screenshot_Name();
std::string CSL_Snapshot_Name();

// The file name of a marker pair: "BRANTLOW_" + the CRTC type + "_" + the second byte
// and the first in upper-case hexadecimal + ".bmp" ("BRANTLOW_1B_" for the 1B version).
std::string SSM_Marker_File_Name(uint8_t crtc_type, uint8_t crtc_version, uint8_t first, uint8_t second);

// What the emulation thread keeps between its runs of the core. The core ends a run on
// each change of its unknown-opcode report; the watch then follows the instruction that
// reported an ED opcode tick by tick to its end (and the one after it, once armed), so
// that nothing is spent while no such opcode runs.
struct SSM_Watch {
  uint16_t seen = 0;      // the report at the end of the last run
  bool stepping = false;  // runs one tick at a time until an instruction ends
  bool armed = false;     // a first marker byte is kept
  uint8_t first = 0;
  // The ticks for the next run of the core: 1 while stepping, else `left`.
  uint32_t Ticks(uint32_t left) const { return stepping ? 1u : left; }
};

// The marker logic at an instruction end whose report is `code`; on the emulation
// thread, which acts on a marker there (pictures are drawn by the window thread, which
// it waits for).
void SSM_Instruction_End(SSM_Watch& w, uint16_t code);

inline bool SSM_Is_Marker(uint16_t code) { return (code & 0xFF00u) == 0xED00u; }

// Emu_SSM_Enabled is 1.
bool SSM_Enabled();

// After each run of the core (`ran` ticks, 0 while paused) with its instruction-end flag
// and report.
inline void SSM_After_Run(SSM_Watch& w, uint32_t ran, uint8_t instruction_done, uint16_t code) {
  if (ran == 0) return;
  const uint16_t was = w.seen;
  w.seen = code;
  if (!w.stepping) {
    // Nothing changed, or the report went back to 0 at an ordinary fetch.
    if (code == was || !SSM_Is_Marker(code) || !SSM_Enabled()) return;
    if (instruction_done == 0) {
      w.stepping = true;
      return;
    }
  } else if (instruction_done == 0) {
    return;
  }
  SSM_Instruction_End(w, code);
  // Armed: the next instruction decides, ended tick by tick too.
  w.stepping = w.armed;
}
