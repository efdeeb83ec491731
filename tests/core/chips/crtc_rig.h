// A bench for the CRTC: its own Z80 and Gate Array pins, a 16-phase microsecond run the
// way the classic machine step runs it (steps at phases 0 and 8, sync events at phases 1,
// 2 and 4), OUT/IN cycles on the ports, and a per-phase record of the output pins.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <utility>
#include <vector>

#include "core/chips/crtc.h"
#include "core/config.h"

namespace crtc_test {

// The firmware's screen: 64 us lines, 39 rows of 8 lines, VSYNC at row 30.
inline const std::initializer_list<std::pair<uint8_t, uint8_t>> Firmware_Setting = {
    {0, 63}, {1, 40}, {2, 46}, {3, 0x8E}, {4, 38}, {5, 0}, {6, 25}, {7, 30}, {8, 0}, {9, 7}, {12, 0x30}, {13, 0}};

// Times on that screen, in microseconds from a frame's first character: line L
// character H is At(L, H) (while R0 stays 63).
constexpr uint64_t Line = 64;
constexpr uint64_t Frame = 312 * Line;
constexpr uint64_t At(uint64_t line, uint64_t hcc) { return line * Line + hcc; }

struct Sample {
  uint64_t us;
  uint8_t phase;
  uint8_t hsync, vsync, dispen;
  uint16_t ma;
  uint8_t ra;
  uint8_t hcc, vcc, vlc;
  uint8_t new_line;  // the character counter went back to 0 at this microsecond's start
  uint8_t blank_ahead;  // types 3 and 4: the character blanked ahead of the VSYNC row
};

struct Edge {
  uint64_t us;
  uint8_t phase;
  uint8_t level;
  bool operator==(const Edge&) const = default;
};

// Readable in test failures: {us,phase,level}.
inline void PrintTo(const Edge& e, std::ostream* os) {
  *os << "{" << e.us << "," << int(e.phase) << "," << int(e.level) << "}";
}

enum class Pin { HSYNC, VSYNC, DISPEN };

// The row and raster counters at one moment.
struct Count {
  uint8_t vcc, vlc;
  bool operator==(const Count&) const = default;
};

inline void PrintTo(const Count& c, std::ostream* os) { *os << "{" << int(c.vcc) << "," << int(c.vlc) << "}"; }

class Rig {
 public:
  // Z80 and Gate Array pins the CRTC listens to.
  uint32_t clk = 0, iorq = 1, rd = 1, wr = 1, a8 = 0, a9 = 0, a14 = 1, a13 = 1, iow = 1;
  uint8_t data = 0xFF;
  CRTCState c{};
  uint8_t type;
  uint64_t us = 0;       // microseconds run since the recording origin
  uint32_t hsync_ends = 0;  // HSYNC ends the Gate Array's interrupt counter would see
  // Types 3 and 4: what the ASIC gives and takes.
  uint32_t asic_unlocked = 0, line_start = 0;
  uint8_t page[0x4000] = {};  // register page image (#4000-#7FFF)
  uint8_t vertical_scroll = 0;
  uint32_t extended_border = 0;
  std::vector<Sample> samples;
  bool recording = true;

  explicit Rig(uint8_t crtc_type) : type(crtc_type), saved_type_(core::CRTC_Type.load()) {
    core::CRTC_Type = crtc_type;
    CRTCLinks l{};
    l.CLK = &clk;
    l.IORQ = &iorq;
    l.RD = &rd;
    l.WR = &wr;
    l.A8 = &a8;
    l.A9 = &a9;
    l.CS = &a14;
    l.A13 = &a13;
    l.IOW = &iow;
    l.Data = &data;
    l.ASIC_Page = page;
    l.Vertical_Scroll = &vertical_scroll;
    l.Extended_Border = &extended_border;
    CRTC_Connect(&c, l);
    CRTC_Reset(&c);
  }

  // The configured type is the process's: the rig hands it back.
  ~Rig() { core::CRTC_Type = saved_type_; }

  // The links point into this object.
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  void Program(std::initializer_list<std::pair<uint8_t, uint8_t>> regs) {
    for (auto [r, v] : regs) CRTC_Write_Register(&c, r, v);
  }

  // One 16 MHz tick of the classic machine step, as far as the CRTC is concerned.
  void Tick(uint8_t phase) {
    if (phase == 0) {
      clk = 0;
      Step();
    } else if (phase == 8) {
      clk = 1;
      Step();
    }
    if (type >= 3) {
      // The ASIC raises and lowers HSYNC at phase 11; the type-4 machine at 12 and 13.
      const uint8_t rise = type == 3 ? 11 : 12, fall = type == 3 ? 11 : 13;
      if (phase == rise && c.HSYNC_Running) c.HSYNC = 1;
      if (phase == fall && c.HSYNC_End_Flag) c.HSYNC = 0;
    } else {
      CRTC_Apply_Sync_Events(&c, type, phase);
    }
    const bool new_line = phase == 0 && c.HCC == 0 && c.Line_Count != line_count_;
    if (phase == 0) line_count_ = c.Line_Count;
    if (recording) {
      samples.push_back(Sample{us, phase, static_cast<uint8_t>(c.HSYNC), static_cast<uint8_t>(c.VSYNC),
                               static_cast<uint8_t>(c.DISPEN), c.MA, c.RA, c.HCC, c.VCC, c.VLC,
                               static_cast<uint8_t>(new_line), static_cast<uint8_t>(c.Type3_Blank)});
    }
    // The interrupt counter counts falling HSYNC edges.
    if (last_hsync_ && !c.HSYNC) ++hsync_ends;
    last_hsync_ = c.HSYNC;
  }

  void Microsecond() {
    for (uint8_t p = 0; p < 16; ++p) Tick(p);
    ++us;
  }

  void Run(uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) Microsecond();
  }

  // Runs until the next frame starts (its first character has just been stepped is the
  // next microsecond), then makes that microsecond the origin and clears the record.
  void Sync_To_Frame(uint64_t limit = 200000) {
    bool was = recording;
    recording = false;
    for (uint64_t i = 0; i < limit; ++i) {
      // Look ahead: a frame starts when the character counter wraps on the last line.
      CRTCState probe = c;
      uint32_t probe_clk = 0;
      probe.Links.CLK = &probe_clk;
      Step_On(&probe);
      if (probe.New_Frame) break;
      Microsecond();
    }
    recording = was;
    samples.clear();
    us = 0;
    hsync_ends = 0;
  }

  // An OUT (port = A9 A8: 0 select, 1 write) whose bus cycle reaches the CRTC in the
  // next microsecond, followed by a microsecond without I/O (two microseconds in all);
  // `waiting` says whether the Z80 is still waiting (the write counts as early).
  void Out(uint8_t port, uint8_t value, uint32_t waiting = 1, uint32_t cs = 0) {
    a14 = cs;
    a9 = (port >> 1) & 1;
    a8 = port & 1;
    data = value;
    iow = waiting;
    iorq = 0;
    wr = 0;
    Microsecond();
    iorq = 1;
    wr = 1;
    a14 = 1;
    iow = 1;
    Microsecond();  // the next instruction's fetch: no I/O
  }
  // Select and write a register: the select now, the write two microseconds later.
  void Write(uint8_t reg, uint8_t value, uint32_t waiting = 1) {
    Out(0, reg);
    Out(1, value, waiting);
  }
  // An IN from a port in the next microsecond, then one microsecond without I/O; returns
  // the data bus as the CRTC left it.
  uint8_t In(uint8_t port, uint32_t cs = 0) {
    a14 = cs;
    a9 = (port >> 1) & 1;
    a8 = port & 1;
    data = 0xFF;  // what the Gate Array puts there first
    iorq = 0;
    rd = 0;
    Microsecond();
    uint8_t v = data;
    iorq = 1;
    rd = 1;
    a14 = 1;
    Microsecond();
    return v;
  }

  // One bus access served directly (no step), for the register file tests. Returns the
  // data bus afterwards.
  uint8_t Bus(uint8_t port, uint8_t value, bool read, uint32_t cs = 0) {
    a14 = cs;
    a9 = (port >> 1) & 1;
    a8 = port & 1;
    data = value;
    iorq = 0;
    (read ? rd : wr) = 0;
    CRTC_Bus_Access(&c);
    iorq = 1;
    rd = 1;
    wr = 1;
    a14 = 1;
    return data;
  }

  // Runs until the given microsecond (relative to the origin) is the next one.
  void Run_To(uint64_t target) {
    while (us < target) Microsecond();
  }
  // Makes a register write land exactly at microsecond `at` (select one microsecond before).
  void Write_At(uint64_t at, uint8_t reg, uint8_t value, uint32_t waiting = 1) {
    Run_To(at - 2);
    Write(reg, value, waiting);
  }

  std::vector<Edge> Edges(Pin pin, uint64_t from_us = 0, uint64_t to_us = UINT64_MAX) const {
    std::vector<Edge> e;
    uint8_t last = 0;
    bool first = true;
    for (const Sample& s : samples) {
      uint8_t v = pin == Pin::HSYNC ? s.hsync : pin == Pin::VSYNC ? s.vsync : s.dispen;
      if (!first && v != last && s.us >= from_us && s.us < to_us) e.push_back(Edge{s.us, s.phase, v});
      last = v;
      first = false;
    }
    return e;
  }

  const Sample& At(uint64_t at_us, uint8_t phase = 0) const { return samples.at(at_us * 16 + phase); }

  // First microsecond after `after` at which a frame begins (0 when none was recorded).
  uint64_t Next_Frame_Start(uint64_t after = 0) const {
    for (size_t i = 0; i < samples.size(); i += 16) {
      const Sample& s = samples[i];
      if (s.us > after && s.new_line && s.vcc == 0 && s.vlc == 0) return s.us;
    }
    return 0;
  }

  // Microseconds at which a new line begins (character counter back to 0).
  std::vector<uint64_t> Line_Starts(uint64_t from_us = 0, uint64_t to_us = UINT64_MAX) const {
    std::vector<uint64_t> v;
    for (size_t i = 0; i < samples.size(); i += 16) {
      const Sample& s = samples[i];
      if (s.us >= from_us && s.us < to_us && s.new_line) v.push_back(s.us);
    }
    return v;
  }

 private:
  uint8_t saved_type_;
  uint32_t last_hsync_ = 0;
  uint16_t line_count_ = 0;

  void Step() { Step_On(&c); }
  void Step_On(CRTCState* s) {
    switch (type) {
      case 0: CRTC_Type0_Step(s); break;
      case 1: CRTC_Type1_Step(s); break;
      case 3: CRTC_Type3_Step(s, &asic_unlocked, &line_start); break;
      case 4: CRTC_Type4_Step(s); break;
      default: CRTC_Type2_Step(s); break;
    }
  }
};

}  // namespace crtc_test

namespace crtc_test {
// A rig with the firmware's screen (and a few changes), started at a frame's first character.
struct FirmwareRig : Rig {
  explicit FirmwareRig(uint8_t type, std::initializer_list<std::pair<uint8_t, uint8_t>> extra = {}) : Rig(type) {
    Program(Firmware_Setting);
    Program(extra);
    Sync_To_Frame();
  }
};
}  // namespace crtc_test
