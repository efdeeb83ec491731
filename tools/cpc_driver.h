// A headless machine driver through the core's public functions: configure a model,
// load ROMs, run whole frames at full speed, type text through the keyboard matrix at
// the pace the firmware scans it, and save the front frame buffer as a BMP. Used by
// cpc-run, the machine tests and the machine benchmark.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Core.h"
#include "host/files.h"

namespace cpcdriver {

// ---- Models -------------------------------------------------------------------------------

struct Model {
  const char* Name;
  uint8_t Machine_Type;
  uint8_t CRTC_Type;  // the type the model ships with when none is asked for
};

inline constexpr Model Models[] = {
    {"464", 0, 0},     {"664", 1, 0},      {"6128", 2, 0},
    {"464plus", 5, 3}, {"6128plus", 4, 3}, {"gx4000", 6, 3},
};

inline const Model* Find_Model(const std::string& name) {
  for (const Model& m : Models) {
    if (name == m.Name) return &m;
  }
  return nullptr;
}

// The configuration record of a model; crtc < 0 keeps the model's own CRTC type.
inline CoreInitParams Make_Params(const Model& model, int crtc = -1) {
  CoreInitParams p{};
  p.Machine_Type = model.Machine_Type;
  p.CRTC_Type = static_cast<uint8_t>(crtc < 0 ? model.CRTC_Type : crtc);
  p.Drive_Interface_Active = (model.Machine_Type == 1 || model.Machine_Type == 2 || model.Machine_Type == 4) ? 1 : 0;
  p.Manufacturer_Links = 7;  // Amstrad
  p.Expansion_Present = 0;
  p.Video_Type = 1;  // PB4 high: the 50 Hz link
  return p;
}

// A ROM image of at most 16 KB, padded with 0xFF.
inline std::vector<uint8_t> Pad_ROM(std::vector<uint8_t> image) {
  image.resize(16384, 0xFF);
  return image;
}

// ---- Typing ----------------------------------------------------------------------------

// Where a character sits on the CPC keyboard matrix: row, bit, and whether Shift is held.
struct KeyPosition {
  int8_t Row = -1;
  uint8_t Bit = 0;
  bool Shift = false;
};

constexpr int Row_Shift = 2, Bit_Shift = 5;

// Characters that stand for the function keys f1 and f2 in typed text (written "\f1",
// "\f2"): the Plus start menu is answered with them.
constexpr char Key_F1 = '\x01', Key_F2 = '\x02';

inline KeyPosition Key_For(char c) {
  // Rows 0..9 of the matrix, unshifted and shifted character of each key (0: none).
  struct Entry {
    int8_t row, bit;
    char plain, shifted;
  };
  static constexpr Entry Keys[] = {
      {1, 5, Key_F1, 0}, {1, 6, Key_F2, 0},
      {2, 2, '\n', 0}, {2, 1, '[', '{'}, {2, 3, ']', '}'}, {2, 6, '\\', '`'},
      {3, 0, '^', 0},  {3, 1, '-', '='}, {3, 2, '@', '|'}, {3, 3, 'p', 'P'},  {3, 4, ';', '+'},
      {3, 5, ':', '*'}, {3, 6, '/', '?'}, {3, 7, '.', '>'},
      {4, 0, '0', '_'}, {4, 1, '9', ')'}, {4, 2, 'o', 'O'}, {4, 3, 'i', 'I'}, {4, 4, 'l', 'L'},
      {4, 5, 'k', 'K'}, {4, 6, 'm', 'M'}, {4, 7, ',', '<'},
      {5, 0, '8', '('}, {5, 1, '7', '\''}, {5, 2, 'u', 'U'}, {5, 3, 'y', 'Y'}, {5, 4, 'h', 'H'},
      {5, 5, 'j', 'J'}, {5, 6, 'n', 'N'}, {5, 7, ' ', 0},
      {6, 0, '6', '&'}, {6, 1, '5', '%'}, {6, 2, 'r', 'R'}, {6, 3, 't', 'T'}, {6, 4, 'g', 'G'},
      {6, 5, 'f', 'F'}, {6, 6, 'b', 'B'}, {6, 7, 'v', 'V'},
      {7, 0, '4', '$'}, {7, 1, '3', '#'}, {7, 2, 'e', 'E'}, {7, 3, 'w', 'W'}, {7, 4, 's', 'S'},
      {7, 5, 'd', 'D'}, {7, 6, 'c', 'C'}, {7, 7, 'x', 'X'},
      {8, 0, '1', '!'}, {8, 1, '2', '"'}, {8, 3, 'q', 'Q'}, {8, 5, 'a', 'A'}, {8, 7, 'z', 'Z'},
  };
  KeyPosition k;
  for (const Entry& e : Keys) {
    if (e.plain == c || (e.shifted != 0 && e.shifted == c)) {
      k.Row = e.row;
      k.Bit = static_cast<uint8_t>(e.bit);
      k.Shift = e.plain != c;
      return k;
    }
  }
  return k;
}

// Turns "\n" written as two characters into a newline, "\f1" and "\f2" into the
// function keys.
inline std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 2 < text.size() && text[i + 1] == 'f' && (text[i + 2] == '1' || text[i + 2] == '2')) {
      out += text[i + 2] == '1' ? Key_F1 : Key_F2;
      i += 2;
    } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The matrix with the key of character `c` down (and Shift when it needs it); 0: no key.
inline void Write_Key_Matrix(char c) {
  uint8_t matrix[16];
  std::memset(matrix, 0xFF, sizeof matrix);
  if (c != 0) {
    const KeyPosition k = Key_For(c);
    if (k.Row >= 0) {
      matrix[k.Row] = static_cast<uint8_t>(matrix[k.Row] & ~(1u << k.Bit));
      if (k.Shift) matrix[Row_Shift] = static_cast<uint8_t>(matrix[Row_Shift] & ~(1u << Bit_Shift));
    }
  }
  Core_Key_Direct_Write(matrix);
}

// Feeds text into the keyboard matrix, one key per few frames: held for three frame
// scans, then released for three, so that the firmware's debounce sees every press
// and a repeated character is two presses. The tests' recorded runs type this way.
class Typist {
 public:
  static constexpr int Frames_Down = 3;
  static constexpr int Frames_Up = 3;

  void Start(const std::string& text) {
    text_ = text;
    index_ = 0;
    frame_ = 0;
  }
  bool Busy() const { return index_ < text_.size(); }

  // Call once per ended frame.
  void On_Frame() {
    if (!Busy()) return;
    Write_Key_Matrix(frame_ < Frames_Down ? text_[index_] : 0);
    if (++frame_ >= Frames_Down + Frames_Up) {
      frame_ = 0;
      ++index_;
    }
  }

 private:
  std::string text_;
  size_t index_ = 0;
  int frame_ = 0;
};

// Types as the program's own keyboard-read typing does: each key is held until the
// firmware has read the whole keyboard (every row five times, Core_Key_Read_Keyboard),
// then let go until it has read it again. A key typed while the firmware does not scan
// (a disk access) waits for it instead of being lost. cpc-run --type types this way.
class Keyboard_Read_Typist {
 public:
  void Start(const std::string& text) {
    text_ = text;
    index_ = 0;
    down_ = false;
    pending_ = true;
  }
  bool Busy() const { return index_ < text_.size(); }

  // Call once per ended frame.
  void On_Frame() {
    if (!Busy()) return;
    if (pending_) {
      Write(true);
      return;
    }
    // Each write starts the count again: a full read seen now was made after it.
    if (!Core_Key_Read_Keyboard()) return;
    if (down_) {
      Write(false);
      return;
    }
    ++index_;
    if (Busy()) Write(true);
  }

 private:
  void Write(bool down) {
    Write_Key_Matrix(down ? text_[index_] : 0);
    down_ = down;
    pending_ = false;
  }

  std::string text_;
  size_t index_ = 0;
  bool down_ = false;
  bool pending_ = true;
};

// ---- Running -------------------------------------------------------------------------------

struct RunStats {
  uint64_t Frames = 0;
  uint64_t Ticks = 0;
  uint64_t Unknown_Opcodes = 0;
  double Host_Seconds = 0;
};

// Runs until `frames` more frames have ended (or, when the monitor never ends a frame,
// for as many ticks as that many frames would take twice over). `on_frame` runs after
// each ended frame.
template <typename OnFrame>
RunStats Run_Frames(uint64_t frames, OnFrame&& on_frame) {
  RunStats s;
  const uint64_t tick_limit = frames * 2 * 20000ull * 16;
  // The machine runs in blocks of 64 ticks, and a run stops at the end of the block in
  // which its last frame ended (the frames, sound and images every caller sees depend on
  // that grid). A core call takes up to 16 blocks at once, ending early on a frame or a new
  // unknown opcode: slices run tick for tick as the machine would, and fewer calls cost less.
  constexpr uint64_t Block = 64, Blocks_Per_Call = 16;
  uint8_t instruction_done = 0, frame_done = 0;
  uint16_t unknown = 0, last_unknown = 0;
  uint64_t in_block = 0;  // ticks of the current block run so far; s.Ticks counts whole blocks
  const auto t0 = std::chrono::steady_clock::now();
  while (in_block != 0 || (s.Frames < frames && s.Ticks < tick_limit)) {
    uint64_t want = Block - in_block;
    if (s.Frames < frames) {
      const uint64_t more = (tick_limit - s.Ticks) / Block - 1;  // whole blocks after this one
      want += Block * (more < Blocks_Per_Call - 1 ? more : Blocks_Per_Call - 1);
    }
    const uint32_t ran = Core_Execute_Slice(static_cast<uint32_t>(want), &instruction_done, &frame_done, &unknown);
    if (unknown != last_unknown) {
      if (unknown != 0) ++s.Unknown_Opcodes;
      last_unknown = unknown;
    }
    if (frame_done) {
      ++s.Frames;
      on_frame();
    }
    if (ran == 0) {  // paused: the block ends here
      s.Ticks += Block;
      in_block = 0;
      continue;
    }
    in_block += ran;
    s.Ticks += Block * (in_block / Block);
    in_block %= Block;
  }
  s.Host_Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return s;
}

inline RunStats Run_Frames(uint64_t frames) {
  return Run_Frames(frames, [] {});
}

// ---- Screenshot -----------------------------------------------------------------------------

// The front frame buffer as a 24-bit BMP, 1024 x 350, top line first on screen, through
// a temporary file renamed over the old one; *error (when given) says why it failed.
inline bool Write_BMP(const std::string& path, const uint32_t* pixels, std::string* error = nullptr,
                      int width = 1024, int height = 350) {
  const uint32_t row = static_cast<uint32_t>(width) * 3;
  const uint32_t size = 54 + row * static_cast<uint32_t>(height);
  std::vector<uint8_t> out(size, 0);
  auto put16 = [&](size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  put16(26, 1);
  put16(28, 24);
  put32(34, row * static_cast<uint32_t>(height));
  put32(38, 2835);
  put32(42, 2835);
  for (int y = 0; y < height; ++y) {
    uint8_t* dst = &out[54 + static_cast<size_t>(height - 1 - y) * row];
    const uint32_t* src = pixels + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      dst[3 * x] = static_cast<uint8_t>(src[x]);
      dst[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
      dst[3 * x + 2] = static_cast<uint8_t>(src[x] >> 16);
    }
  }
  return host::Replace_File(path, out.data(), out.size(), error);
}

}  // namespace cpcdriver
