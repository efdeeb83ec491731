/*
 * Checks how Core_Initialize_General_Data applies a CoreInitParams record to the core's global
 * settings and how Core_Read_General_Data fills a record back from them. The tests cover the
 * record's byte layout, which fields are narrowed to 0/1 or never written back, and the refusal of
 * an unknown CRTC type while the rest of the record still applies. The CoreConfig fixture saves
 * the settings before each test and restores them after, because these tests change process-wide
 * atomics that later tests would otherwise inherit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Core.h"
#include "core/config.h"
#include "core/util.h"

namespace {

// Mapping_Keyboard 7 and Expansion_Present 9 lie outside their 0/1 range to show how they are
// narrowed. Floppy_B_State 2 shows that only 1 counts as present. The memset first gives defined
// values to byte 1 and any other byte no field sets.
CoreInitParams Sample() {
  CoreInitParams p;
  std::memset(&p, 0, sizeof p);
  p.Console_Extended_Info_Debug = 1;
  p.Host_Keyboard_Layout = 0x0302;
  p.State_Joystick = 2;
  p.Mapping_Keyboard = 7;
  p.Mapping_Joystick = 3;
  p.Video_Type = 1;
  p.CRTC_Type = 1;
  p.CRTC_Version = 2;
  p.Monitor_Type = 3;
  p.Machine_Type = 2;
  p.CPC_Country = 1;
  p.Manufacturer_Links = 5;
  p.Extension_Memory = 4;
  p.Expansion_Present = 9;
  p.Drive_Interface_Active = 1;
  p.Printer_State = 0;
  p.Sound_Output = 1;
  p.Voice_Mix = 1;
  p.ID_Emulator = 1;
  p.Floppy_B_State = 2;
  return p;
}

// The process's configuration as the test found it, put back when it ends: the sample
// turns the trace on and changes the model, which the tests after it must not inherit.
class CoreConfig : public ::testing::Test {
 protected:
  // ID_Emulator and Expansion_Present are taken from the atomics, not from the reader. The reader
  // leaves the first untouched and reports the second only as 0 or 1, so a value such as 9 would
  // be lost.
  void SetUp() override {
    std::memset(&saved_, 0, sizeof saved_);
    Core_Read_General_Data(&saved_);
    saved_.ID_Emulator = static_cast<uint8_t>(core::ID_Emulator.load());
    saved_.Expansion_Present = static_cast<uint8_t>(core::Expansion_Present.load());
  }
  // Restoring through the same initializer also puts back the CRTC and machine types that the
  // tests change.
  void TearDown() override { Core_Initialize_General_Data(&saved_); }

 private:
  CoreInitParams saved_;
};

}  // namespace

// RoundTrip inspects raw bytes 1 and 20 of the record, and those checks only hold while this size
// and these offsets stay fixed.
TEST_F(CoreConfig, RecordLayout) {
  EXPECT_EQ(sizeof(CoreInitParams), 22u);
  EXPECT_EQ(offsetof(CoreInitParams, Host_Keyboard_Layout), 2u);
  EXPECT_EQ(offsetof(CoreInitParams, CRTC_Type), 8u);
  EXPECT_EQ(offsetof(CoreInitParams, ID_Emulator), 20u);
  EXPECT_EQ(offsetof(CoreInitParams, Floppy_B_State), 21u);
}

TEST_F(CoreConfig, RoundTrip) {
  CoreInitParams in = Sample();
  Core_Initialize_General_Data(&in);
  EXPECT_EQ(core::Floppy_B_State.load(), 0u);  // only the value 1 means present
  EXPECT_EQ(core::Mapping_Keyboard.load(), 7u);
  EXPECT_EQ(core::Expansion_Present.load(), 9u);

  CoreInitParams out;
  // Filling with 0x5A marks every byte the reader leaves alone, which is how b[1] and b[20] are
  // checked below.
  std::memset(&out, 0x5A, sizeof out);
  Core_Read_General_Data(&out);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&out);
  EXPECT_EQ(b[1], 0x5A);   // never written back
  EXPECT_EQ(b[20], 0x5A);  // ID_Emulator: never written back
  EXPECT_EQ(out.Console_Extended_Info_Debug, 1);
  EXPECT_EQ(out.Host_Keyboard_Layout, 0x0302);
  EXPECT_EQ(out.State_Joystick, 2);
  EXPECT_EQ(out.Mapping_Keyboard, 1);  // 0/1 field
  EXPECT_EQ(out.Mapping_Joystick, 3);
  EXPECT_EQ(out.Video_Type, 1);
  EXPECT_EQ(out.CRTC_Type, 1);
  EXPECT_EQ(out.CRTC_Version, 2);
  EXPECT_EQ(out.Monitor_Type, 3);
  EXPECT_EQ(out.Machine_Type, 2);
  EXPECT_EQ(out.CPC_Country, 1);
  EXPECT_EQ(out.Manufacturer_Links, 5);
  EXPECT_EQ(out.Extension_Memory, 4);
  EXPECT_EQ(out.Expansion_Present, 1);  // 0/1 field
  EXPECT_EQ(out.Drive_Interface_Active, 1);
  EXPECT_EQ(out.Printer_State, 0);
  EXPECT_EQ(out.Sound_Output, 1);
  EXPECT_EQ(out.Voice_Mix, 1);
  EXPECT_EQ(out.Floppy_B_State, 0);

  // With 1 instead of the sample's 2, the field reads back as 1 rather than 0.
  in.Floppy_B_State = 1;
  Core_Initialize_General_Data(&in);
  Core_Read_General_Data(&out);
  EXPECT_EQ(out.Floppy_B_State, 1);
}

TEST_F(CoreConfig, UnknownCrtcTypeIsRefused) {
  // The queue starts empty: its first line must be this refusal.
  Core_Console_Mode(false);
  Core_Console_Mode(true);
  CoreInitParams in = Sample();
  in.CRTC_Type = 2;
  // Type 2 is accepted here, so it is the value that remains when the next record's 5 is refused.
  Core_Initialize_General_Data(&in);
  in.CRTC_Type = 5;
  in.Machine_Type = 0;
  Core_Initialize_General_Data(&in);
  EXPECT_EQ(core::CRTC_Type.load(), 2);
  EXPECT_EQ(core::Machine_Type.load(), 0);  // the rest of the record still applies
  ASSERT_GE(Core_Message_Console_pending(), 1);
  uint8_t kind = 0;
  // Only the digit 5 in the line and kind 1 are checked, not the wording of the refusal.
  const std::string line = Core_Read_Console_Message(&kind);
  EXPECT_NE(line.find("5"), std::string::npos);
  EXPECT_EQ(kind, 1);
  Core_Console_Mode(false);
}
