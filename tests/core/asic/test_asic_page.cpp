// The Plus ASIC register page: what page writes store and set up, the hardware sprites
// (position, magnification, priority), the palette and soft scroll as they reach the
// pixel output, and the programmable raster interrupt.
#include <algorithm>
#include <string>

#include "tests/core/asic/asic_rig.h"

namespace {

using asictest::AsicRig;

class AsicPage : public AsicRig {
 protected:
  // Sprite pen p is the 12-bit colour 0x111 x p, so a colour names its pen.
  void Sprite_Colours() {
    for (uint16_t p = 1; p < 16; ++p) Colour(static_cast<uint16_t>(0x6422 + 2 * (p - 1)), static_cast<uint16_t>(0x111 * p));
  }
  static uint8_t Pattern(int row, int col) { return static_cast<uint8_t>(1 + (row * 16 + col) % 15); }
  void Fill_Sprite(int n, uint8_t (*pen)(int, int)) {
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 16; ++c) Write(static_cast<uint16_t>(0x4000 + 256 * n + 16 * r + c), pen(r, c));
    }
  }
  void Place(int n, uint8_t xlo, uint8_t xhi, uint8_t ylo, uint8_t yhi, uint8_t mag) {
    const uint16_t a = static_cast<uint16_t>(0x6000 + 8 * n);
    Write(a, xlo);
    Write(a + 1, xhi);
    Write(a + 2, ylo);
    Write(a + 3, yhi);
    Write(a + 4, mag);
  }
  // The sprite pen the beam meets at (line, column); 0 when no sprite pixel shows.
  int Probe(uint16_t line, uint16_t column) {
    ga->Sub_Pixel_Index = 0;
    ga->Sprite_Present[0] = 0;
    ASIC_Sprite_Pixel(ga, line, column);
    return ga->Sprite_Present[0] ? ga->Sprite_Colour[0] / 0x111 : 0;
  }
};

// Finds `pattern` (period pattern.size()) in `seen` at some phase.
bool Matches_Some_Rotation(const std::vector<uint32_t>& seen, const std::vector<uint32_t>& pattern) {
  for (size_t offset = 0; offset < pattern.size(); ++offset) {
    bool all = true;
    for (size_t i = 0; i < seen.size() && all; ++i) all = seen[i] == pattern[(i + offset) % pattern.size()];
    if (all) return true;
  }
  return false;
}

}  // namespace

TEST_F(AsicPage, HookIsInstalled) { EXPECT_EQ(ASIC_Write_Register_Page, &ASIC_Register_Page_Write); }

TEST_F(AsicPage, WriteMasksAndIgnoredAddresses) {
  struct Case {
    uint16_t address;
    uint8_t value;
    uint8_t stored;
  };
  const Case cases[] = {
      {0x4000, 0xFF, 0x0F}, {0x4FFF, 0x3A, 0x0A},  // sprite pixels: low nibble
      {0x6000, 0xFF, 0xFF}, {0x6001, 0xFF, 0x03},  // X low whole, X high & 3
      {0x6002, 0xFF, 0xFF}, {0x6003, 0xFF, 0x01},  // Y low whole, Y high & 1
      {0x6400, 0xFF, 0xFF}, {0x6401, 0xFF, 0x0F},  // pen 0: red/blue whole, green & 15
      {0x6420, 0xAB, 0xAB}, {0x6421, 0xAB, 0x0B},  // border
      {0x643F, 0x77, 0x07},                        // sprite colour 15, green
      {0x6800, 0x00, 0x00}, {0x6801, 0xC7, 0xC7}, {0x6802, 0x12, 0x12}, {0x6803, 0x34, 0x34},
      {0x6804, 0x5A, 0x5A}, {0x6805, 0x50, 0x50},
      {0x6808, 0xFF, 0x3F}, {0x680F, 0x41, 0x01},  // analogue inputs & 63
      {0x6C00, 0x35, 0x34},                        // DMA address: even
      {0x6C03, 0x99, 0x00}, {0x6C07, 0x99, 0x00}, {0x6C0B, 0x99, 0x00}, {0x6C0C, 0x99, 0x00},
      {0x5000, 0x99, 0x00}, {0x5FFF, 0x99, 0x00}, {0x6080, 0x99, 0x00}, {0x6440, 0x99, 0x00},
      {0x6806, 0x99, 0x00}, {0x6900, 0x99, 0x00}, {0x6C10, 0x99, 0x00}, {0x7FFF, 0x99, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "#" << std::hex << c.address);
    Write(c.address, c.value);
    EXPECT_EQ(Page(c.address), c.stored);
  }
  // A magnification is stored at its four addresses.
  Write(0x600C, 0x09);
  for (uint16_t a = 0x600C; a <= 0x600F; ++a) EXPECT_EQ(Page(a), 0x09);
  EXPECT_EQ(ga->Soft_Scroll, 0x0A);
  EXPECT_EQ(ga->Extended_Border, 0u);
  Write(0x6804, 0x8F);
  EXPECT_EQ(ga->Soft_Scroll, 0x0F);
  EXPECT_EQ(ga->Extended_Border, 1u);
}

TEST_F(AsicPage, SpritePositionsOffScreenAndPartlyVisible) {
  Sprite_Colours();
  Fill_Sprite(0, Pattern);
  struct Probe_Case {
    uint16_t line, column;
    int row, col;  // expected sprite pixel, -1: nothing
  };
  struct Case {
    const char* what;
    uint8_t xlo, xhi, ylo, yhi;
    uint32_t x, y;
    std::vector<Probe_Case> probes;
  };
  const Case cases[] = {
      {"on screen", 100, 0, 50, 0, 100, 50,
       {{50, 100, 0, 0}, {65, 115, 15, 15}, {57, 103, 7, 3}, {66, 100, -1, -1}, {50, 116, -1, -1}, {49, 100, -1, -1}, {50, 99, -1, -1}}},
      {"X high 1 and 2", 0x20, 0x02, 10, 0, 0x220, 10, {{10, 0x220, 0, 0}, {10, 0x22F, 0, 15}, {10, 0x20, -1, -1}}},
      {"partly off the left", 0xF8, 0x03, 20, 0, 0xFFF8, 20, {{20, 0, 0, 8}, {20, 7, 0, 15}, {20, 8, -1, -1}}},
      {"wholly off the left", 0xF0, 0x03, 20, 0, 0xFFF0, 20, {{20, 0, -1, -1}, {20, 15, -1, -1}, {20, 16, -1, -1}}},
      {"partly off the top", 30, 0, 0xFC, 0x01, 30, 0xFFFC, {{0, 30, 4, 0}, {11, 45, 15, 15}, {12, 30, -1, -1}}},
      {"wholly off the top", 30, 0, 0xF0, 0x01, 30, 0xFFF0, {{0, 30, -1, -1}, {15, 30, -1, -1}}},
      {"Y high bit 0 only", 30, 0, 0x40, 0x02, 30, 0x40, {{0x40, 30, 0, 0}}},
      {"partly off the bottom", 8, 0, 0xF8, 0, 8, 0xF8, {{0xFF, 8, 7, 0}, {0x107, 8, 15, 0}, {0x108, 8, -1, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Place(0, c.xlo, c.xhi, c.ylo, c.yhi, 0x05);
    EXPECT_EQ(ga->Sprite_X[0], c.x);
    EXPECT_EQ(ga->Sprite_Y[0], c.y);
    for (const Probe_Case& p : c.probes) {
      SCOPED_TRACE(testing::Message() << "line " << p.line << " column " << p.column);
      EXPECT_EQ(Probe(p.line, p.column), p.row < 0 ? 0 : Pattern(p.row, p.col));
    }
  }
}

TEST_F(AsicPage, MagnificationsByShiftsAndZeroHides) {
  Sprite_Colours();
  Fill_Sprite(5, Pattern);
  struct Case {
    uint8_t mag;
    uint32_t width, height;  // 0: hidden
  };
  // Bits 0-1 give the height, bits 2-3 the width: 1 is x1, 2 is x2, 3 is x4; 0 hides.
  const Case cases[] = {
      {0x05, 16, 16}, {0x0A, 32, 32}, {0x0F, 64, 64}, {0x06, 16, 32}, {0x0D, 64, 16}, {0x00, 0, 0},
      {0x0B, 32, 64}, {0x01, 0, 0},   {0x05, 16, 16}, {0x04, 0, 0},   {0x09, 32, 16}, {0x08, 0, 0},
      {0x07, 16, 64}, {0x03, 0, 0},   {0xF5, 16, 16}, {0xF0, 0, 0},
  };
  const uint16_t x = 200, y = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "magnification 0x" << std::hex << int(c.mag));
    Place(5, x & 0xFF, x >> 8, y, 0, c.mag);
    if (c.width == 0) {
      EXPECT_EQ(ga->Sprite_Enabled[5], 0u);
      EXPECT_EQ(Probe(y, x), 0);
      continue;
    }
    ASSERT_EQ(ga->Sprite_Enabled[5], 1u);
    EXPECT_EQ(ga->Sprite_Width[5], c.width);
    EXPECT_EQ(ga->Sprite_Height[5], c.height);
    const int sx = static_cast<int>(c.width / 16), sy = static_cast<int>(c.height / 16);
    for (int r : {0, 6, 15}) {
      for (int col : {0, 9, 15}) {
        // The last beam position of each magnified pixel still shows it.
        EXPECT_EQ(Probe(static_cast<uint16_t>(y + r * sy + sy - 1), static_cast<uint16_t>(x + col * sx + sx - 1)), Pattern(r, col))
            << "pixel " << r << "," << col;
      }
    }
    EXPECT_EQ(Probe(static_cast<uint16_t>(y + c.height), x), 0);
    EXPECT_EQ(Probe(y, static_cast<uint16_t>(x + c.width)), 0);
  }
  // The same magnification again stages nothing.
  ASIC_Write_Register_Page(ga, 0x602C, 0xF0);
  EXPECT_EQ(ga->Pending_Sprite, 255u);
}

TEST_F(AsicPage, LowestNumberedSpriteIsOnTop) {
  Sprite_Colours();
  // Sprite 3: pen 5 in its left half, transparent in its right half; sprite 7: pen 9.
  Fill_Sprite(3, [](int, int c) -> uint8_t { return c < 8 ? 5 : 0; });
  Fill_Sprite(7, [](int, int) -> uint8_t { return 9; });
  Fill_Sprite(12, [](int, int) -> uint8_t { return 12; });
  Place(3, 64, 0, 40, 0, 0x05);
  Place(7, 64, 0, 40, 0, 0x05);
  Place(12, 60, 0, 40, 0, 0x05);  // under both, further left
  EXPECT_EQ(ga->First_Enabled_Sprite, 3);
  EXPECT_EQ(ga->Last_Enabled_Sprite, 12);

  EXPECT_EQ(Probe(41, 66), 5);
  EXPECT_EQ(ga->Last_Sprite_Pen, 5u) << "the scan stops at the first visible pixel";
  EXPECT_EQ(Probe(41, 74), 9) << "sprite 3's pen 0 lets sprite 7 show";
  EXPECT_EQ(ga->Last_Sprite_Pen, 9u);
  EXPECT_EQ(Probe(41, 61), 12);
  EXPECT_EQ(Probe(41, 85), 0);

  Place(3, 64, 0, 40, 0, 0x00);  // sprite 3 off: sprite 7 shows everywhere it covers
  EXPECT_EQ(Probe(41, 66), 9);
  EXPECT_EQ(ga->First_Enabled_Sprite, 7);
  Place(7, 64, 0, 40, 0, 0x00);
  Place(12, 60, 0, 40, 0, 0x00);
  EXPECT_EQ(ga->First_Enabled_Sprite, 0);
  EXPECT_EQ(ga->Last_Enabled_Sprite, 0);
  EXPECT_EQ(Probe(41, 66), 0);
}

TEST_F(AsicPage, WritingASpritePixelHidesItForThatMemoryCycle) {
  Sprite_Colours();
  Fill_Sprite(2, Pattern);
  Place(2, 10, 0, 10, 0, 0x05);
  ASSERT_EQ(Probe(10, 10), Pattern(0, 0));

  ASIC_Write_Register_Page(ga, 0x4200, 0x3B);  // the Z80's write, its memory cycle still on
  EXPECT_EQ(Page(0x4200), 0x0B);
  EXPECT_EQ(Probe(10, 10), 0);
  EXPECT_EQ(Probe(12, 14), 0) << "the whole sprite is hidden";
  ASIC_Write_Register_Page(ga, 0x4201, 0x0C);  // a second write in the same cycle
  ASIC_End_Sprite_Rewrite(ga);                 // /MREQ rises
  EXPECT_EQ(Probe(10, 10), 11);
  EXPECT_EQ(Probe(10, 11), 12);
  EXPECT_EQ(Probe(12, 14), Pattern(2, 4));
}

TEST_F(AsicPage, SwitchingASpriteOnUnderTheBeamShowsItAtOnce) {
  Sprite_Colours();
  Fill_Sprite(6, [](int, int) -> uint8_t { return 6; });
  Place(6, 100, 0, 20, 0, 0x00);
  ga->Sprite_Line = 21;
  ga->Line_Tick_Count = 103;
  ga->Sub_Pixel_Index = 5;
  ASIC_Write_Register_Page(ga, 0x6034, 0x05);
  ASIC_Sprite_Update_On_Write(ga);
  EXPECT_EQ(ga->Sprite_Present[4], 1u) << "the sub-pixel drawn in the previous tick";
  EXPECT_EQ(ga->Sprite_Colour[4], 0x666);
  EXPECT_EQ(ga->Sprite_Forced, 6u);
  EXPECT_EQ(ga->Sprite_Commit_Request, 1u);
  ASIC_Sprite_Pixel(ga, 21, 104);
  EXPECT_EQ(ga->Sprite_Forced, 255u);
  EXPECT_EQ(ga->Pending_Sprite, 255u);
  EXPECT_EQ(ga->Sprite_Enabled[6], 1u);

  // Behind a lower-numbered sprite's pixel nothing is drawn early.
  Place(6, 100, 0, 20, 0, 0x00);
  Fill_Sprite(1, [](int, int) -> uint8_t { return 1; });
  Place(1, 100, 0, 20, 0, 0x05);
  std::fill(std::begin(ga->Sprite_Present), std::end(ga->Sprite_Present), 0u);
  ASIC_Write_Register_Page(ga, 0x6034, 0x05);
  ASIC_Sprite_Update_On_Write(ga);
  EXPECT_EQ(ga->Sprite_Present[4], 0u);
  EXPECT_EQ(ga->Sprite_Forced, 255u);
  EXPECT_EQ(ga->Update_Sprite_Visible, 0u);
}

TEST_F(AsicPage, PaletteWritesReachThePixelOutput) {
  const uint32_t red = 0xF50505, green = 0x05F505, blue = 0x0505F5, white = 0xF5F5F5, black = 0x050505;
  ga->Mode = ga->Pending_Mode = 2;
  EmulatedMemory.Base_RAM[0] = 0xF0;  // first fetch: pens 1111 0000
  EmulatedMemory.Base_RAM[1] = 0x0F;  // second fetch: pens 0000 1111
  Colour(0x6400, 0x00F);              // pen 0 green
  Colour(0x6402, 0xF00);              // pen 1 red
  Ticks(64);
  const std::vector<uint32_t> first = {red, red, red, red, green, green, green, green,
                                       green, green, green, green, red, red, red, red};
  EXPECT_TRUE(Matches_Some_Rotation(Ticks(64), first));

  Colour(0x6402, 0x0F0);  // pen 1 blue
  Ticks(32);
  const std::vector<uint32_t> second = {blue, blue, blue, blue, green, green, green, green,
                                        green, green, green, green, blue, blue, blue, blue};
  EXPECT_TRUE(Matches_Some_Rotation(Ticks(64), second));

  // Outside the display the border pair is used; during sync the output is black.
  Colour(0x6420, 0xFFF);
  dispen = 0;
  Ticks(32);
  EXPECT_TRUE(Matches_Some_Rotation(Ticks(32), {white}));
  hsync = 1;
  EXPECT_EQ(Tick(), black);
  hsync = 0;

  // A green monitor converts through the grey table.
  core::Monitor_Type = 1;
  GA_Select_Colour_Table(ga);
  dispen = 1;
  Colour(0x6402, 0x00F);
  Ticks(32);
  EXPECT_TRUE(Matches_Some_Rotation(Ticks(32), {0xB1B1B1}));
}

TEST_F(AsicPage, SpritePixelsInThePixelStage) {
  Sprite_Colours();
  Colour(0x6400, 0x00F);  // screen pen 0: green
  ga->Mode = ga->Pending_Mode = 2;
  Fill_Sprite(0, [](int, int) -> uint8_t { return 15; });
  ga->Sprite_Line = 12;
  struct Case {
    uint8_t mag;
    uint16_t line;
    int first, last;  // columns covered; first > last: none
  };
  const Case cases[] = {{0x05, 12, 40, 55}, {0x09, 12, 40, 71}, {0x0D, 12, 40, 103}, {0x05, 30, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "magnification " << int(c.mag) << " line " << c.line);
    Place(0, 40, 0, 10, 0, c.mag);
    ga->Sprite_Line = c.line;
    ga->Line_Tick_Count = 0;
    std::vector<uint32_t> columns, colours;
    for (int t = 0; t < 200; ++t) {
      colours.push_back(Tick());
      columns.push_back(ga->Line_Tick_Count);
    }
    // A pixel drawn at some beam column is shown eight ticks later, like the screen's.
    int shown = 0;
    for (int t = 16; t < 200; ++t) {
      const uint32_t drawn_at = columns[t - 8];
      const bool covered = static_cast<int>(drawn_at) >= c.first && static_cast<int>(drawn_at) <= c.last;
      EXPECT_EQ(colours[t], covered ? 0xF5F5F5u : 0x05F505u) << "tick " << t << " column " << drawn_at;
      shown += covered;
    }
    EXPECT_EQ(shown, std::max(0, c.last - c.first + 1));
  }
}

TEST_F(AsicPage, SoftScrollShiftsThePictureByTheWrittenPixels) {
  ga->Mode = ga->Pending_Mode = 2;
  EmulatedMemory.Base_RAM[0] = 0x80;  // one lit pixel per microsecond
  Colour(0x6402, 0xFFF);
  auto first_lit = [&](uint8_t sscr, uint8_t mode) {
    ga->Mode = ga->Pending_Mode = mode;
    Write(0x6804, sscr);
    Ticks(64);
    std::vector<uint32_t> seen = Ticks(32);
    // Position of the first lit tick after an unlit one, within a 16-tick period.
    for (int t = 1; t < 32; ++t) {
      if (seen[t] == 0xF5F5F5 && seen[t - 1] != 0xF5F5F5) return t % 16;
    }
    return -1;
  };
  for (uint8_t mode : {2, 1}) {
    const int base = first_lit(0, mode);
    ASSERT_GE(base, 0);
    for (int s = 1; s < 16; ++s) {
      if (mode == 1 && (s & 1)) continue;  // mode 1: an odd value splits the pen's bits
      SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " scroll " << s);
      EXPECT_EQ(first_lit(static_cast<uint8_t>(s), mode), (base + s) % 16);
    }
  }
}

TEST_F(AsicPage, SoftScrollDecodeOfSplitPens) {
  // Pens of output sub-pixels 0..7 for the second of two bytes, with the first byte
  // given, in modes where the scroll takes a pen's bits from different pixels.
  struct Case {
    const char* what;
    uint8_t mode, scroll, previous, byte;
    std::array<uint8_t, 8> pens;
  };
  const Case cases[] = {
      // Mode 0: previous byte pixels 0x0 and 0xF, this byte 0xE and 0x0. With 1, sub-pixel
      // 0 takes bit 0 of the previous byte's second pixel and bits 1-3 of this first one.
      {"mode 0, 1", 0, 1, 0x55, 0xAA ^ 0x80, {15, 14, 14, 14, 0, 0, 0, 0}},
      {"mode 0, 4", 0, 4, 0x55, 0xAA ^ 0x80, {15, 15, 15, 15, 14, 14, 14, 14}},
      {"mode 0, 8", 0, 8, 0x55, 0xAA ^ 0x80, {0, 0, 0, 0, 15, 15, 15, 15}},
      // Mode 3: previous pixels 1 and 2, this byte 3 and 0. s = 4: sub-pixels 0-3 take
      // bit 0 of the previous second pixel and bit 1 of the previous first pixel.
      {"mode 3, 4", 3, 4, 0x84, 0x88, {0, 0, 0, 0, 3, 3, 3, 3}},
      // s = 6: bit 1 of sub-pixels 6, 7 from the previous second pixel, 4, 5 from its
      // first, 0-3 from the second pixel of the byte before (pen 0 here); bit 0 moves by 6.
      {"mode 3, 6", 3, 6, 0x84, 0x88, {1, 1, 0, 0, 0, 0, 3, 3}},
      // Mode 1, odd scroll: bit 0 moves by 3, bit 1 by 2.
      {"mode 1, 3", 1, 3, 0x0F, 0xF0, {2, 2, 0, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(ga->ASIC_Pen_History, 0, sizeof ga->ASIC_Pen_History);
    ASIC_Decode_Pixels(ga, c.previous, c.mode, c.scroll);
    ASIC_Decode_Pixels(ga, c.byte, c.mode, c.scroll);
    EXPECT_EQ(std::vector<uint8_t>(ga->ASIC_Decoded_Pen, ga->ASIC_Decoded_Pen + 8), std::vector<uint8_t>(c.pens.begin(), c.pens.end()));
  }
}

TEST_F(AsicPage, RasterInterruptLine) {
  Write(0x6800, 100);
  ga->INT_Pin = 1;
  for (uint16_t line = 0; line < 312; ++line) {
    const uint32_t fired = ASIC_Raster_Match(ga, line);
    EXPECT_EQ(fired, line == 100 ? 1u : 0u) << "line " << line;
    if (line == 100) {
      EXPECT_EQ(ga->INT_Pin, 0u);
      EXPECT_EQ(ga->Raster_Interrupt_Pending, 1u);
      EXPECT_EQ(ASIC_Raster_Match(ga, line), 0u) << "once per line";
    }
  }
  // PRI 0 gives the 52-line interrupt instead and never matches a line.
  Write(0x6800, 0);
  ga->Raster_Interrupt_Pending = 0;
  ga->INT_Pin = 1;
  for (uint16_t line = 0; line < 312; ++line) EXPECT_EQ(ASIC_Raster_Match(ga, line), 0u);
  EXPECT_EQ(ga->INT_Pin, 1u);
}

TEST_F(AsicPage, RasterRegisterWriteRederivesInt) {
  struct Case {
    const char* what;
    uint8_t old_pri, new_pri;
    uint32_t raster, line, dma, int_before, int_after;
  };
  const Case cases[] = {
      {"nothing pending: released", 0, 50, 0, 0, 0, 0, 1},
      {"raster pending, PRI non-zero", 10, 50, 1, 0, 0, 1, 0},
      {"raster pending, PRI zero", 10, 0, 1, 0, 0, 0, 1},
      {"line pending, PRI zero", 10, 0, 0, 1, 0, 1, 0},
      {"line pending, PRI non-zero", 0, 10, 0, 1, 0, 0, 1},
      {"DMA interrupt pending", 0, 10, 0, 0, 1, 1, 0},
      {"same value: unchanged", 50, 50, 0, 0, 0, 0, 0},
      {"same value: unchanged, high", 50, 50, 1, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page(0x6800) = c.old_pri;
    ga->Raster_Interrupt_Pending = c.raster;
    ga->Line_Interrupt_Pending = c.line;
    ga->DMA[1].DMA_Interrupt_Pending = c.dma;
    ga->INT_Pin = c.int_before;
    ga->Raster_Match_Latch = 1;
    Write(0x6800, c.new_pri);
    EXPECT_EQ(ga->INT_Pin, c.int_after);
    EXPECT_EQ(Page(0x6800), c.new_pri);
    EXPECT_EQ(ga->Raster_Match_Latch, c.old_pri == c.new_pri ? 1u : 0u);
  }
}

TEST_F(AsicPage, RebuildFromThePageImage) {
  Page(0x6020) = 0x20;  // sprite 4: X = 0xFF20, Y = 0xFF10, x2 x2
  Page(0x6021) = 0x03;
  Page(0x6022) = 0x10;
  Page(0x6023) = 0x01;
  Page(0x6024) = 0x0A;
  Page(0x6406) = 0x12;  // pen 3 = 0x123
  Page(0x6407) = 0x03;
  Page(0x6804) = 0xB5;
  Page(0x6C04) = 0x34;  // channel 1 at #1234, prescaler 7, enabled
  Page(0x6C05) = 0x12;
  Page(0x6C06) = 7;
  Page(0x6C0F) = 0x02;
  ga->Line_Interrupt_Pending = 1;
  ASIC_Rebuild_From_Register_Page(ga);

  EXPECT_EQ(ga->Sprite_X[4], 0xFF20u);
  EXPECT_EQ(ga->Sprite_Y[4], 0xFF10u);
  EXPECT_EQ(ga->Sprite_Enabled[4], 1u);
  EXPECT_EQ(ga->Sprite_Width[4], 32u);
  EXPECT_EQ(ga->Sprite_Y_Shift[4], 1u);
  EXPECT_EQ(ga->First_Enabled_Sprite, 4);
  EXPECT_EQ(ga->Last_Enabled_Sprite, 4);
  EXPECT_EQ(ga->ASIC_Ink[3], 0x123);
  EXPECT_EQ(ga->ASIC_Ink_Shown[3], 0x123);
  EXPECT_EQ(ga->Soft_Scroll, 5);
  EXPECT_EQ(ga->Vertical_Scroll, 3);
  EXPECT_EQ(ga->Extended_Border, 1u);
  EXPECT_EQ(ga->INT_Pin, 0u) << "PRI 0 with the line interrupt pending";
  EXPECT_EQ(ga->DMA[1].DMA_Address, 0x1234u);
  EXPECT_EQ(ga->DMA[1].DMA_Prescaler, 7u);
  EXPECT_EQ(ga->DMA[1].DMA_Enabled, 1u);
  EXPECT_EQ(ga->DMA[0].DMA_Enabled, 0u);
  EXPECT_EQ(Page(0x6C0F), 0x82) << "bit 7: no DMA or raster interrupt pending";
}
