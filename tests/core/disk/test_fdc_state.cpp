/*
 * Checks the controller's saved state record and the debugger views built from its state. A read
 * is stopped after 300 bytes and saved, then run to the end. A fresh Bench loaded from the record
 * must finish with the same bytes and results. Save, load and save again must give the same
 * record, and a buffer too small is refused. Random records and a record of all 0xFF bytes must
 * load with every field clamped into range. The view tests check the names and texts from
 * FDC_Read_Internal_Value, and their UTF-16 copy through Core_FDC_Read_Internal_Value.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/Core.h"
#include "tests/core/disk/fdc_bench.h"

using namespace fdctest;

namespace {

using FdcState = DiskTest;

// Copies the UTF-16 text up to its terminating NUL.
std::u16string Text(const char16_t* area) { return std::u16string(area); }

}  // namespace

TEST_F(FdcState, ReadDataRestoredMidSectorContinuesAtTheSameByte) {
  const std::vector<Sector> track = Data_Format_Track(0);
  Write_Track(0, 0, 0, track);
  bench.Spin_Up();
  bench.Send(Sector_Command(0x46, 0, 0, 0, 0xC1, 2, 0xC2));
  // The final argument stops serving after 300 data bytes, partway through sector C1.
  const Outcome head = bench.Serve({}, 6000000, -1, 300);
  ASSERT_EQ(head.Data.size(), 300u);
  std::vector<uint8_t> record(FDC_State_Record_Size);
  ASSERT_TRUE(FDC_Save_State(bench.fdc, record.data(), static_cast<uint32_t>(record.size())));
  // The bench's own progress is not in the controller record, so it is copied to the second bench
  // by hand.
  const uint8_t r = bench.R;
  const int phase = bench.Phase;
  const uint64_t ticks = bench.Ticks;

  const Outcome rest_a = bench.Serve();
  ASSERT_FALSE(rest_a.Timed_Out);

  // A fresh controller, and drive values changed meanwhile: the record brings both back.
  Bench other;
  // The drive values are changed after the save, so the checks below show that loading the record
  // brings them back to 6250 and 0.
  Disk_Geometry.Drive_Track_Length[0] = 6300;
  Disk_Geometry.Drive_Written[0] = 1;
  ASSERT_TRUE(FDC_Load_State(other.fdc, record.data(), static_cast<uint32_t>(record.size())));
  EXPECT_EQ(Disk_Geometry.Drive_Track_Length[0], 6250);
  EXPECT_EQ(Disk_Geometry.Drive_Written[0], 0u);
  other.R = r;
  other.Phase = phase;
  other.Ticks = ticks;
  const Outcome rest_b = other.Serve();
  ASSERT_FALSE(rest_b.Timed_Out);
  EXPECT_EQ(rest_b.Data, rest_a.Data);
  EXPECT_EQ(rest_b.Result, rest_a.Result);
  EXPECT_EQ(rest_b.Result, (std::vector<uint8_t>{0x40, 0x80, 0x00, 0, 0, 0xC2, 2}));
  std::vector<uint8_t> all = head.Data;
  all.insert(all.end(), rest_b.Data.begin(), rest_b.Data.end());
  std::vector<uint8_t> want = track[0].Data;
  want.insert(want.end(), track[1].Data.begin(), track[1].Data.end());
  // The 300 bytes from before the save, plus the rest served on the second bench, must equal
  // sectors C1 and C2 together.
  EXPECT_EQ(all, want);
}

TEST_F(FdcState, SaveLoadSaveGivesTheSameRecordAndSizesAreChecked) {
  bench.Spin_Up();
  // Three of READ DATA's bytes are sent, so the record holds phase 1 with Command_Index 3.
  bench.Send({0x46, 0x00, 0, 0});  // part of a command
  std::vector<uint8_t> a(FDC_State_Record_Size), b(FDC_State_Record_Size);
  ASSERT_TRUE(FDC_Save_State(bench.fdc, a.data(), FDC_State_Record_Size));
  Bench other;
  ASSERT_TRUE(FDC_Load_State(other.fdc, a.data(), FDC_State_Record_Size));
  ASSERT_TRUE(FDC_Save_State(other.fdc, b.data(), FDC_State_Record_Size));
  EXPECT_EQ(a, b);
  EXPECT_EQ(other.fdc.Phase, 1);
  EXPECT_EQ(other.fdc.Command_Index, 3);
  // Too small a buffer: refused, nothing written or changed.
  std::vector<uint8_t> small(FDC_State_Record_Size - 1, 0xAA);
  // The 0xAA fill shows that a refused save writes nothing.
  EXPECT_FALSE(FDC_Save_State(bench.fdc, small.data(), FDC_State_Record_Size - 1));
  EXPECT_EQ(small, std::vector<uint8_t>(FDC_State_Record_Size - 1, 0xAA));
  Bench third;
  // A refused load leaves the fresh controller in phase 0.
  EXPECT_FALSE(FDC_Load_State(third.fdc, a.data(), FDC_State_Record_Size - 1));
  EXPECT_EQ(third.fdc.Phase, 0);
}

TEST_F(FdcState, CorruptedRecordsAreClampedNeverUsedAsIndexes) {
  Write_Track(0, 0, 0, Data_Format_Track(0));
  // A fixed seed gives the same records on every run.
  std::mt19937 rng(1234);
  for (int round = 0; round < 12; ++round) {
    std::vector<uint8_t> record(FDC_State_Record_Size);
    if (round == 0) {
      std::fill(record.begin(), record.end(), 0xFF);  // every field at its largest
    } else {
      for (uint8_t& byte : record) byte = static_cast<uint8_t>(rng());
    }
    Bench b;
    ASSERT_TRUE(FDC_Load_State(b.fdc, record.data(), FDC_State_Record_Size));
    const FDCState& f = b.fdc;
    // Every field that could index a table or a track must load within its limit.
    EXPECT_LE(f.Phase, 3);
    EXPECT_LT(f.Position, Disk_Track_Capacity);
    EXPECT_LE(f.Read_State, 5);
    EXPECT_LE(f.Write_State, 12);
    EXPECT_LE(f.Write_Mode, 2);
    EXPECT_LE(f.Drive, 1);
    EXPECT_LE(f.Side_Used[0], 1u);
    EXPECT_LE(f.Side_Used[1], 1u);
    EXPECT_LE(f.IC, 3);
    EXPECT_LE(f.Weak_Length, 10);
    EXPECT_LE(f.Spin_Counter, FDC_Spin_Ceiling);
    EXPECT_LE(f.Data_Length, f.Sector_Size);
    for (int d = 0; d < 2; ++d) {
      EXPECT_LE(Disk_Geometry.Drive_Sides[d], 2);
      EXPECT_GE(Disk_Geometry.Drive_Track_Length[d], 1);
      EXPECT_LE(Disk_Geometry.Drive_Track_Length[d], Disk_Track_Capacity);
      EXPECT_LE(Disk_Geometry.Drive_Track_Length_FM[d], Disk_Track_Capacity);
      EXPECT_GE(Disk_Geometry.Drive_FDC_State[d], 1);
      EXPECT_LE(Disk_Geometry.Drive_FDC_State[d], 4);
    }
    // It runs on (under the sanitizers, any stray index would be caught), then obeys.
    b.Motor(true);
    b.Run(300000);
    // A data write must be accepted in whatever phase the loaded record left the controller.
    b.Out(Port_Data, 0x00);  // whatever phase it was in, the bus keeps working
    b.Run(2000);
    // Both drives get an image back before the next round.
    Disk_Geometry.Drive_Image[0] = &Image_Marker;
    Disk_Geometry.Drive_Image[1] = &Image_Marker;
  }
}

TEST_F(FdcState, IdleViewAndCommandProgress) {
  FDC_Static_Init();
  FDCInternalValues v{};
  // Core_FDC_Read_Internal_Value reports FDC_Controller, the machine's controller, not bench.fdc.
  Core_FDC_Read_Internal_Value(&v);
  EXPECT_EQ(Text(v.Command_Name), u"--INACTIF--");
  EXPECT_EQ(v.Command_Index, 0);
  EXPECT_EQ(Text(v.Phase_Name), u"");
  EXPECT_EQ(v.Status[0], 0x80);
  EXPECT_EQ(v.Motor_On, 0);
  EXPECT_EQ(v.Track_Length, 6250);
  EXPECT_EQ(Text(v.Register_Texts[4]),
            u">>>> Information Main Status Register <<<< \r\n------------------------------------------ \r\n"
            u"Request for Master (pending)\r\n=> Data INPUT (Z80 => FDC) \r\n");
  EXPECT_EQ(Text(v.Step_Name), u"SEARCH_IAM");

  // READ DATA after its command byte and two parameters.
  bench.Send({0x46, 0x00, 0x00});
  FDCView view;
  FDC_Read_Internal_Value(bench.fdc, view);
  EXPECT_EQ(view.Command, 6);
  EXPECT_EQ(view.Command_Name, "Read Data");
  EXPECT_EQ(view.Phase, "COMMAND");
  // 9 is READ DATA's command length.
  EXPECT_EQ(view.Progress, "2 / 9");
  EXPECT_EQ(view.MSR_Text.find("FDC Busy (no other command accepted) \r\n") != std::string::npos, true);
}

TEST_F(FdcState, ViewTextsOfStatusRegisters) {
  // The controller state is built by hand in the result phase, at byte 3 of READ DATA's seven
  // result bytes.
  FDCState f;
  f.Phase = 3;
  f.Command = 6;
  f.Result_Index = 3;
  f.ST0 = 0x41;
  f.ST1 = 0x30;
  f.ST2 = 0x21;
  f.ST3 = 0x71;
  FDCView v;
  FDC_Read_Internal_Value(f, v);
  EXPECT_EQ(v.Phase, "RESULT");
  EXPECT_EQ(v.Progress, "3 / 7");
  EXPECT_EQ(v.ST0_Text,
            ">> Status Register 0 - Drive 1 - Head 0\r\nInterrupt Code : Abnormal Termination \r\n");
  EXPECT_EQ(v.ST1_Text,
            ">>>>>>>>>>>> Status Register 1 <<<<<<<<<<< \r\nData Error (CRC error) \r\n"
            "Overrun Error (new byte after 28 µs) \r\n");
  EXPECT_EQ(v.ST2_Text,
            ">>>>>>>>>>>> Status Register 2 <<<<<<<<<<< \r\nData Error in Data Field (CRC error) \r\n"
            "Missing Adress Mark in Data Field \r\n");
  EXPECT_EQ(v.ST3_Text,
            ">> Status Register 3 - Drive 1\r\nDisk Write Protected \r\nDrive Ready \r\nHead on Track 0 \r\n"
            "Drive One Side \r\n");
  // The micro sign crosses the core boundary as one UTF-16 character. The machine's
  // controller is borrowed and given back whole: its bus links are made once per process,
  // and a controller left unlinked would keep every later machine's disc ROM from seeing it.
  {
    const FDCState machine_controller = FDC_Controller;
    // The hand-built state replaces the machine's controller only until the copy is made.
    FDC_Controller = f;
    FDCInternalValues out{};
    Core_FDC_Read_Internal_Value(&out);
    FDC_Controller = machine_controller;
    EXPECT_NE(Text(out.Register_Texts[1]).find(u"28 µs"), std::u16string::npos);
    EXPECT_EQ(Text(out.Byte_Progress), u"3 / 7");
  }
  // Write mode 1 names the encoder's state.
  f.Write_Mode = 1;
  f.Write_State = 6;
  FDC_Read_Internal_Value(f, v);
  EXPECT_EQ(v.Step_Name, "WRITE_IDAM");
}
