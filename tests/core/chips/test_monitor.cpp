// The monitor model driven by synthetic composite sync: pulse recognition, frames,
// vertical placement, the free-running beam, and the bounds of the buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/chips/monitor.h"
#include "core/config.h"

namespace {

constexpr uint32_t Rest = 1, Active = 0;
constexpr int Line_Ticks = 1024;  // 64 microseconds

class MonitorModel : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_video_ = core::Video_Type;
    core::Video_Type = 0;
    m_ = std::make_unique<MonitorState>();
    Monitor_Construct(m_.get());
  }
  void TearDown() override { core::Video_Type = saved_video_; }

  void Feed(uint32_t sync, int ticks, uint32_t colour = 0x808080) {
    for (int i = 0; i < ticks; ++i) Monitor_Clock_Tick(m_.get(), sync, colour);
  }

  // A picture as the Gate Array sends it: 1024-tick lines starting with an HSYNC of
  // `hsync` ticks; a four-line VSYNC that starts where the first line's HSYNC ends.
  // The colour of each tick is line * 4096 + tick, so pixels can be found again.
  void Frames(int lines_per_frame, int frames, int hsync = 64,
              const std::function<void(int frame, int line)>& at_line = nullptr) {
    for (int f = 0; f < frames; ++f) {
      for (int line = 0; line < lines_per_frame; ++line) {
        if (at_line) at_line(f, line);
        for (int t = 0; t < Line_Ticks; ++t) {
          const bool h = t < hsync;
          const bool v = (line == 0 && t >= hsync) || (line >= 1 && line <= 3) || (line == 4 && t < hsync);
          Monitor_Clock_Tick(m_.get(), (h != v) ? Active : Rest, Colour(line, t));
        }
      }
    }
  }
  static uint32_t Colour(int line, int tick) { return static_cast<uint32_t>(line * 4096 + tick + 1); }

  // Ends a frame at `lines` by a vertical sync seen on this tick.
  void End_Frame_At(uint16_t lines) {
    m_->Line = lines;
    m_->Ended_In_VSync = 0;
    m_->In_VSync = 1;
    Monitor_Clock_Tick(m_.get(), Active, 0);
  }

  std::unique_ptr<MonitorState> m_;

 private:
  uint32_t saved_video_ = 0;
};

}  // namespace

TEST_F(MonitorModel, HorizontalAndVerticalPulsesByLength) {
  struct Case {
    int length;
    bool vertical;
  };
  for (const Case c : {Case{64, false}, Case{176, false}, Case{177, true}}) {
    Monitor_Construct(m_.get());
    Feed(Rest, 300);
    Feed(Active, c.length - 1);
    EXPECT_EQ(m_->VSync_Pulse, 0u);
    EXPECT_EQ(m_->HSync_Pulse, 1u);
    Feed(Active, 1);
    EXPECT_EQ(m_->VSync_Pulse, c.vertical ? 1u : 0u) << c.length << " ticks";
    EXPECT_EQ(m_->In_VSync, c.vertical ? 1u : 0u);
    EXPECT_EQ(m_->HSync_Pulse, c.vertical ? 0u : 1u);
  }
}

TEST_F(MonitorModel, RestPulsesInsideVsyncAndItsEnd) {
  Feed(Rest, 300);
  Feed(Active, 200);
  ASSERT_EQ(m_->In_VSync, 1u);
  Feed(Rest, 64);  // an HSYNC inside the VSYNC arrives at rest level
  EXPECT_EQ(m_->HSync_Pulse, 1u);
  EXPECT_EQ(m_->VSync_Pulse, 1u);
  Feed(Active, 300);
  EXPECT_EQ(m_->In_VSync, 1u) << "the vertical sync goes on after a short rest";
  EXPECT_EQ(m_->HSync_Pulse, 0u);
  Feed(Rest, 80);
  EXPECT_EQ(m_->In_VSync, 1u) << "80 ticks of rest are still a horizontal pulse";
  EXPECT_EQ(m_->HSync_Pulse, 1u);
  Feed(Rest, 1);
  EXPECT_EQ(m_->In_VSync, 0u) << "the 81st tick at rest ends the vertical sync";
  EXPECT_EQ(m_->VSync_Pulse, 0u);
  EXPECT_EQ(m_->HSync_Pulse, 0u);
}

TEST_F(MonitorModel, VerticalOffsetByFrameLength) {
  struct Case {
    uint16_t lines;
    uint16_t offset;
  };
  // 312 lines centre the picture; shorter frames push it down (at most 75 rows), longer
  // ones pull it up, never above row 0.
  for (const Case c : {Case{312, 25}, Case{313, 25}, Case{330, 17}, Case{350, 7}, Case{208, 74},
                       Case{207, 75}, Case{150, 75}, Case{365, 0}, Case{367, 0}, Case{500, 0}}) {
    Monitor_Construct(m_.get());
    m_->Min_Lines = 0;  // lets the shortest frames end too
    End_Frame_At(c.lines);
    EXPECT_EQ(m_->Vertical_Offset, c.offset) << c.lines << " lines";
    EXPECT_EQ(Counter_Line_Per_Frame.load(), c.lines);
    EXPECT_EQ(m_->Line, 0);
    EXPECT_EQ(Frame_Done.load(), 1);
  }
}

TEST_F(MonitorModel, MinimumLinesFollowTheVideoType) {
  struct Case {
    uint32_t video;
    uint16_t lines;
    bool ends;
  };
  for (const Case c : {Case{0, 219, false}, Case{0, 220, true}, Case{1, 278, false}, Case{1, 279, true}}) {
    core::Video_Type = c.video;
    Monitor_Construct(m_.get());
    const uint64_t frames = Counter_Frame_Per_Second.load();
    End_Frame_At(c.lines);
    EXPECT_EQ(Counter_Frame_Per_Second.load() - frames, c.ends ? 1u : 0u)
        << "video type " << c.video << ", " << c.lines << " lines";
  }
}

TEST_F(MonitorModel, StandardPictureGives312LinesAndAStableFrame) {
  struct Case {
    int lines;
    uint16_t offset;
  };
  for (const Case c : {Case{312, 25}, Case{330, 17}, Case{262, 48}}) {
    SCOPED_TRACE(c.lines);
    Monitor_Construct(m_.get());
    const uint64_t frames_before = Counter_Frame_Per_Second.load();
    Frames(c.lines, 4);
    // The first vertical sync finds too few lines; each later one ends a frame.
    EXPECT_EQ(Counter_Frame_Per_Second.load() - frames_before, 3u);
    EXPECT_EQ(Counter_Line_Per_Frame.load(), c.lines);
    EXPECT_EQ(m_->Vertical_Offset, c.offset);

    // Two more frames: the monitor is locked, so they are drawn identically.
    std::vector<uint32_t> previous;
    Frames(c.lines, 1, 64, [&](int, int line) {
      if (line == 1) previous.assign(&Frame_Buffer[0][0], &Frame_Buffer[0][0] + Frame_Pixels);
    });
    Frames(c.lines, 1, 64, [&](int, int line) {
      if (line == 1) {
        EXPECT_EQ(std::memcmp(previous.data(), &Frame_Buffer[0][0], Frame_Pixels * 4), 0);
      }
    });
  }

  // A pixel of frame line 100 lands on row 100 + 25, and only there; pulses are black.
  Monitor_Construct(m_.get());
  Frames(312, 3);
  Frames(312, 1, 64, [&](int, int line) {
    if (line != 1) return;
    int found_row = -1, found_col = -1;
    for (int row = 0; row < Frame_Height; ++row) {
      for (int col = 0; col < Frame_Width; ++col) {
        if (Frame_Buffer[row][col] == Colour(100, 500)) {
          EXPECT_EQ(found_row, -1) << "found twice";
          found_row = row;
          found_col = col;
        }
        EXPECT_NE(Frame_Buffer[row][col], Colour(100, 10)) << "a tick inside the HSYNC is drawn black";
      }
    }
    EXPECT_EQ(found_row, 125);
    EXPECT_GT(found_col, 400);
    EXPECT_LT(found_col, 500);
  });
}

TEST_F(MonitorModel, WithoutSyncTheBeamRunsFreeInsideTheBuffers) {
  const uint32_t colour = 0xABCDEF;
  Feed(Rest, 1204, colour);
  EXPECT_EQ(m_->Line, 0);
  Feed(Rest, 1, colour);
  EXPECT_EQ(m_->Line, 1) << "the beam flies back by itself past 1204 pixels";
  EXPECT_EQ(m_->Free_Running, 1u);
  Feed(Rest, 1023, colour);
  EXPECT_EQ(m_->Line, 1);
  Feed(Rest, 1, colour);
  EXPECT_EQ(m_->Line, 2);

  // The first frame ends when line 350 is reached, with the picture drawn.
  const uint64_t frames = Counter_Frame_Per_Second.load();
  for (int i = 0; i < 400 * Line_Ticks; ++i) {
    Monitor_Clock_Tick(m_.get(), Rest, colour);
    ASSERT_LT(m_->Pixel_Index, Frame_Pixels);
  }
  EXPECT_EQ(Counter_Frame_Per_Second.load() - frames, 1u);
  EXPECT_EQ(Counter_Line_Per_Frame.load(), 350);
  EXPECT_EQ(Frame_Buffer[100][500], colour);
  EXPECT_EQ(Frame_Buffer[349][500], colour);

  // It cannot end again without a sync: past row 350 the beam draws black onto the
  // buffer's first element, never outside it.
  for (int i = 0; i < 600 * Line_Ticks; ++i) {
    Monitor_Clock_Tick(m_.get(), Rest, colour);
    ASSERT_LT(m_->Pixel_Index, Frame_Pixels);
  }
  EXPECT_EQ(Counter_Frame_Per_Second.load() - frames, 1u);
  EXPECT_GT(m_->Line, 350);
  EXPECT_EQ(m_->Pixel_Index, 0u);
  EXPECT_EQ(Frame_Back_Buffer[0][0], 0u);
  EXPECT_EQ(Frame_Back_Buffer[200][500], colour) << "the rows drawn before line 350 stay";
}

TEST_F(MonitorModel, PixelPastTheBufferLandsOnElementZero) {
  m_->Line = 340;
  m_->Vertical_Offset = 75;
  m_->Beam_X = 600.0f;
  Frame_Back_Buffer[0][0] = 0;
  Monitor_Clock_Tick(m_.get(), Rest, 0x4455);
  EXPECT_EQ(m_->Pixel_Index, 0u);
  EXPECT_EQ(Frame_Back_Buffer[0][0], 0x4455u);
  uint16_t x = 9, y = 0;
  Monitor_Get_Video_Position(m_.get(), &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 340);

  // Negative offsets cannot reach below the buffer either.
  Monitor_Construct(m_.get());
  m_->Beam_X = 2.0f;
  m_->Period_Offset = -40;
  Monitor_Clock_Tick(m_.get(), Rest, 0x99);
  EXPECT_EQ(m_->Pixel_Index, 0u);
  EXPECT_EQ(Frame_Back_Buffer[0][0], 0x99u);
}

TEST_F(MonitorModel, NarrowerHsyncBendsThePictureAndSettles) {
  // Lines without VSYNC: HSYNC of 32 ticks until the monitor has settled, then of 16.
  std::vector<int> offsets;
  for (int line = 0; line < 44; ++line) {
    const int hsync = line < 30 ? 32 : 16;
    for (int t = 0; t < Line_Ticks; ++t) {
      Monitor_Clock_Tick(m_.get(), t < hsync ? Active : Rest, 0x10);
      if (t == 100 && line >= 30) offsets.push_back(m_->Width_Offset);
    }
  }
  // From 2 to 1 microsecond: table W9 rounded toward zero after the first line.
  EXPECT_EQ(offsets, (std::vector<int>{-8, -7, -6, -4, -4, -3, -2, -2, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(m_->Width_Sequence_Active, 0u);
}

TEST_F(MonitorModel, DampDeflection) {
  struct Case {
    float in;
    double divisor;
  };
  for (const Case c : {Case{10.0f, 1.52}, Case{32.0f, 1.52}, Case{-40.0f, 1.35}, Case{48.0f, 1.35},
                       Case{60.0f, 1.2}, Case{64.0f, 1.2}, Case{-100.0f, 1.1}}) {
    float v = c.in;
    Monitor_Damp_Deflection(m_.get(), &v);
    EXPECT_FLOAT_EQ(v, static_cast<float>(c.in / c.divisor)) << c.in;
  }
}

TEST_F(MonitorModel, ResetKeepsWhatItShould) {
  Frames(312, 1);
  m_->Width_Step = 4;
  m_->Prev_Line_Period = 1000;
  const uint32_t ticks = m_->Tick_Count;
  Frame_Buffer[10][10] = 5;
  Monitor_Hard_Reset(m_.get());
  EXPECT_EQ(m_->Tick_Count, ticks);
  EXPECT_EQ(m_->Width_Step, 4);
  EXPECT_EQ(m_->Prev_Line_Period, 1000);
  EXPECT_EQ(m_->Reference_Period, 1024);
  EXPECT_EQ(m_->Shift_Factor, 1.0f);
  EXPECT_EQ(m_->Line, 0);
  EXPECT_EQ(m_->Width_Table, Monitor_Table_None);
  EXPECT_EQ(Frame_Buffer[10][10], 0u);
  EXPECT_EQ(m_->Shift_Tables[7][0], -16) << "W8 untouched";
  EXPECT_EQ(m_->Shift_Tables[16][7], 7) << "E4 untouched";
}

TEST_F(MonitorModel, StateImageRoundTripResumesIdentically) {
  Frames(312, 1);
  Frames(40, 1);  // mid-frame, with the picture still settling
  std::vector<uint8_t> image(Monitor_Image_Size + 10, 0xEE);
  ASSERT_EQ(Monitor_Save_State(m_.get(), image.data(), image.size()), Monitor_Image_Size);
  for (size_t i = Monitor_Image_Fields; i < Monitor_Image_Size; ++i) ASSERT_EQ(image[i], 0) << i;
  EXPECT_EQ(image[Monitor_Image_Size], 0xEE) << "nothing written past the area";

  auto run_and_save = [&](MonitorState* m) {
    MonitorState* saved = m_.release();
    m_.reset(m);
    Frames(312, 1);
    std::vector<uint8_t> out(Monitor_Image_Size);
    Monitor_Save_State(m_.get(), out.data(), out.size());
    m_.reset(saved);
    return out;
  };
  auto fresh = std::make_unique<MonitorState>();
  Monitor_Construct(fresh.get());
  ASSERT_TRUE(Monitor_Load_State(fresh.get(), image.data(), Monitor_Image_Size));
  const std::vector<uint8_t> restored = run_and_save(fresh.release());
  const std::vector<uint8_t> original = run_and_save(new MonitorState(*m_));
  EXPECT_EQ(restored, original);

  // A width sequence that has ended keeps its step one past the table across an image.
  m_->Width_Step = Monitor_Table_Entries;
  Monitor_Save_State(m_.get(), image.data(), image.size());
  auto copy = std::make_unique<MonitorState>(*m_);
  copy->Width_Step = 0;
  ASSERT_TRUE(Monitor_Load_State(copy.get(), image.data(), Monitor_Image_Size));
  EXPECT_EQ(copy->Width_Step, Monitor_Table_Entries);

  // The last field sits at the end of the fields.
  m_->Pulse_Start_Noted = 1.0f;
  Monitor_Save_State(m_.get(), image.data(), image.size());
  EXPECT_EQ(image[Monitor_Image_Fields - 1], 0x3F);
  EXPECT_EQ(image[Monitor_Image_Fields - 2], 0x80);

  // Short areas are refused and leave the record alone; odd values are clamped.
  const uint16_t line = m_->Line;
  EXPECT_EQ(Monitor_Save_State(m_.get(), image.data(), Monitor_Image_Size - 1), 0u);
  EXPECT_FALSE(Monitor_Load_State(m_.get(), image.data(), Monitor_Image_Size - 1));
  EXPECT_EQ(m_->Line, line);
  std::vector<uint8_t> hostile(Monitor_Image_Size, 0xFF);
  ASSERT_TRUE(Monitor_Load_State(m_.get(), hostile.data(), hostile.size()));
  EXPECT_LE(m_->Vertical_Offset, 75);
  EXPECT_LT(m_->Pixel_Index, Frame_Pixels);
  EXPECT_LT(m_->Width_Step, Monitor_Table_Entries);
  EXPECT_EQ(m_->Width_Table, Monitor_Table_None);
  Feed(Active, 5000);
  Feed(Rest, 5000);
}

TEST_F(MonitorModel, StateImageFloatsStayInsideTheModelsRange) {
  // Each float of the image, found by a marker value, replaced by a value far outside
  // anything the running model produces: it reads back inside the int16 range the model
  // converts it to, and the monitor runs on with its pixels inside the buffer.
  struct Field {
    const char* name;
    float MonitorState::*member;
  };
  const Field fields[] = {{"Beam_X", &MonitorState::Beam_X},
                          {"Extra_Accumulator", &MonitorState::Extra_Accumulator},
                          {"Shift_Factor", &MonitorState::Shift_Factor},
                          {"Crossing_Value", &MonitorState::Crossing_Value},
                          {"Correction_Error", &MonitorState::Correction_Error},
                          {"Pulse_Start_Position", &MonitorState::Pulse_Start_Position},
                          {"Pulse_Start_Noted", &MonitorState::Pulse_Start_Noted}};
  const float hostile[] = {-2.93893e13f, 3.0e38f, 40000.0f, -40000.0f};
  for (const Field& f : fields) {
    for (const float value : hostile) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(value));
      Monitor_Construct(m_.get());
      const float marker = 1234.5f;
      m_.get()->*f.member = marker;
      std::vector<uint8_t> image(Monitor_Image_Size);
      ASSERT_EQ(Monitor_Save_State(m_.get(), image.data(), image.size()), Monitor_Image_Size);
      size_t at = 0;
      while (at + 4 <= Monitor_Image_Fields && std::memcmp(image.data() + at, &marker, 4) != 0) ++at;
      ASSERT_LE(at + 4, Monitor_Image_Fields) << "the marker is in the image";
      std::memcpy(image.data() + at, &value, 4);
      ASSERT_TRUE(Monitor_Load_State(m_.get(), image.data(), image.size()));
      EXPECT_GE(m_.get()->*f.member, -32768.0f);
      EXPECT_LE(m_.get()->*f.member, 32767.0f);
      Feed(Active, 3000);
      Feed(Rest, 3000);
      EXPECT_LT(m_->Pixel_Index, Frame_Pixels);
    }
  }
}

TEST_F(MonitorModel, DeflectionsPastTheInt16RangeSaturate) {
  // A restored shift factor within range still multiplies a table entry past int16.
  struct Case {
    const char* name;
    float factor;
    int16_t width, extra;
  };
  const Case cases[] = {{"large factor", 30000.0f, 32767, 32767}, {"large negative factor", -30000.0f, -32768, -32768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Monitor_Construct(m_.get());
    m_->Width_Sequence_Active = 1;
    m_->Width_Table = 3;  // W3: 16, 14 ...
    m_->Width_Step = 0;
    m_->Extra_Sequence_Active = 1;
    m_->Extra_Table = 4;  // E4: ... 3, 7
    m_->Extra_Step = 7;
    m_->Extra_Accumulator = 0.0f;
    m_->Shift_Factor = c.factor;
    Monitor_Retrace_Correction(m_.get());
    EXPECT_EQ(m_->Width_Offset, c.width);
    EXPECT_EQ(m_->Extra_Offset, c.extra);
  }
}
