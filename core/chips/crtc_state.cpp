// The CRTC's part of the state images: every field of the record but the pin links, in
// record order at its own width, little-endian, then zeros up to CRTC_State_Record_Size.
#include <cstring>

#include "core/chips/crtc.h"
#include "core/state_io.h"

namespace {

// Walk is the single list of the record's fields. Save, load and the size count all run through
// it, so the record's layout is exactly this call order. Adding, removing or moving a field
// changes the layout for all three together, and it also changes every image written before the
// change.
template <class IO>
void Walk(CRTCState& c, IO& io) {
  io(c.MA_Pins); io(c.DISPEN); io(c.IO_Active); io(c.RA_Pins); io(c.HSYNC); io(c.VSYNC);
  io(c.HSYNC_Running); io(c.HSYNC_End_Flag); io(c.VSYNC_Start_Flag); io(c.Type1_HSYNC_Toggle);
  io(c.Type1_HSYNC_Set); io(c.Type1_VSYNC_Set); io(c.Type3_Blank);
  io(c.Selected); io(c.R);
  io(c.VCC); io(c.HCC); io(c.VLC); io(c.HSYNC_Counter); io(c.VSYNC_Counter); io(c.Adjust_Counter);
  io(c.Vertical_Display); io(c.Horizontal_Display); io(c.Skew_Enabled); io(c.Field_Start_Blank);
  io(c.L_R9); io(c.L_R4); io(c.L_R0); io(c.L_R1); io(c.L_R2); io(c.L_R12); io(c.L_R13); io(c.L_R5);
  io(c.L_R6); io(c.L_R3); io(c.L_R7); io(c.L_R8); io(c.Half_R0);
  io(c.MA_Base); io(c.Row_Offset); io(c.MA); io(c.Pending_Base); io(c.Pending_Row_Offset); io(c.RA);
  io(c.New_Line); io(c.Half_Line); io(c.HDisp_Ended); io(c.New_Row); io(c.New_Frame); io(c.Frame_Start_Marker);
  io(c.Adjust_Active); io(c.Interlace_Extra_Line); io(c.Interlace_Extra_Toggle); io(c.Line_Count);
  io(c.VSYNC_Width); io(c.HSYNC_Width);
  io(c.Status1); io(c.Status2);
  io(c.Skew); io(c.Display_Start_Delay); io(c.Display_End_Delay);
  io(c.IO_Edge);
  io(c.Interlace_Mode); io(c.Latched_Interlace_Mode); io(c.Previous_Interlace_Mode); io(c.Odd_Field);
  io(c.Field_Parity); io(c.Interlace_Raster); io(c.VSYNC_Half_Line_Pending); io(c.VSYNC_Next_Line_Pending);
  io(c.HSYNC_Active); io(c.VSYNC_Active); io(c.R1_Forced); io(c.VSYNC_Kept); io(c.R1_Reached);
  io(c.Row_Step_Valid); io(c.Row_Step); io(c.R3_Ended); io(c.R0_Changed); io(c.R0_Changed_Prev);
  io(c.R7_Changed); io(c.VSYNC_In_Row); io(c.VSYNC_Hold); io(c.VSYNC_Hidden); io(c.Last_Row);
  io(c.Adjust_Request); io(c.R6_Reached); io(c.Field_Blank_Pending); io(c.Type1_Reload_Pending);
  io(c.Type1_Last_Line); io(c.Type1_Adjust_Forced); io(c.Type1_Field_Bit); io(c.Type1_Odd_VLC_Armed);
  io(c.Type1_Extra_Step); io(c.Type1_Enable); io(c.Type2_R4_Reached); io(c.Type2_Enable);
  io(c.Type2_R1_Zero_Pending);
  io(c.Type1_VBlank);
  io(c.Frame_Counter); io(c.Frame_Toggle); io(c.Row_Start_MA); io(c.Split_Pending); io(c.Split_Address);
  io(c.Split_Line); io(c.Soft_Scroll); io(c.R1_Zero_Rule); io(c.R1_Zero_Old); io(c.Skew_Disables);
  io(c.Skew_Disables_Latched); io(c.Type34_R7_Changed);
  io(c.ASIC_Unlock_Progress); io(c.ASIC_Line); io(c.Border_Extension); io(c.Type34_Parity_Rule);
  io(c.Latched_VCC);
  io(c.Type2_Mode_Wait); io(c.Type2_VLC_Skip);
}

// The values a running CRTC can hold; pins and the values used to index anything are
// brought back into range, so a record from anywhere leaves a usable chip.
void Clamp_Values(CRTCState& c) {
  using stateio::Clamp;
  using stateio::Flag;
  // Each pin entry goes through Flag, like the other one-bit fields, so a stray byte from the
  // image cannot reach code that tests pins.
  for (auto& pin : c.MA_Pins) Flag(pin);
  for (auto& pin : c.RA_Pins) Flag(pin);
  Flag(c.DISPEN);
  Flag(c.HSYNC);
  Flag(c.VSYNC);
  Flag(c.IO_Active);
  Flag(c.IO_Edge);
  Flag(c.Adjust_Request);  // added to an adjust length
  Flag(c.Type1_Field_Bit);  // replaces a raster bit
  Flag(c.Type2_R1_Zero_Pending);
  Clamp(c.Type2_Mode_Wait, 2u);
  Flag(c.Type2_VLC_Skip);
  // Masks keep the counters and addresses inside their register widths. For example, an MA of
  // 0x4123 becomes 0x0123 and a VCC of 200 becomes 72, so tables and memory indexed by them stay
  // in range.
  c.Selected &= 31;
  c.VCC &= 127;
  c.VLC &= 31;
  c.RA &= 31;
  c.MA &= 0x3FFF;
  c.MA_Base &= 0x3FFF;
  c.Row_Start_MA &= 0x3FFF;
  Clamp(c.Skew, uint8_t{2});
  Clamp(c.Interlace_Mode, uint8_t{3});
  Clamp(c.Latched_Interlace_Mode, uint8_t{3});
  Clamp(c.Previous_Interlace_Mode, uint8_t{3});
  c.Frame_Counter &= 15;
  // The unlock progress is a position in ASIC_Unlock_Sequence, so it is bounded by that sequence's
  // byte length.
  Clamp(c.ASIC_Unlock_Progress, static_cast<uint16_t>(sizeof ASIC_Unlock_Sequence));
}

}  // namespace

void CRTC_Save_State(const CRTCState* crtc, uint8_t* image) {
  // A null chip or a null image is ignored, and nothing is written.
  if (crtc == nullptr || image == nullptr) return;
  // Zeroing first leaves every byte after the last field as zero, whatever the buffer held.
  std::memset(image, 0, CRTC_State_Record_Size);
  // The pins are adjusted on a copy so that saving never alters the running chip.
  CRTCState copy = *crtc;
  // When the links carry only the packed address, the copy goes through CRTC_Address_Pins_Of so
  // the pin fields written match its MA and RA.
  if (copy.Links.Packed_Address_Only) CRTC_Address_Pins_Of(&copy);
  stateio::Writer w{image, CRTC_State_Record_Size};
  Walk(copy, w);
}

void CRTC_Load_State(CRTCState* crtc, const uint8_t* image) {
  if (crtc == nullptr || image == nullptr) return;
  // Starting from the current chip keeps every field the record does not carry, the links among
  // them.
  CRTCState loaded = *crtc;  // keeps the links
  stateio::Reader r{image, CRTC_State_Record_Size};
  Walk(loaded, r);
  // Values are clamped before the pins are derived from them, so the derivation only sees in-range
  // addresses.
  Clamp_Values(loaded);
  if (loaded.Links.Packed_Address_Only) CRTC_Address_Pins_Of(&loaded);
  // These four fields are not in the record and are reset to zero on every load.
  loaded.Quiet_End = 0;
  loaded.Quiet_Latched = 0;
  loaded.High_Steady = 0;
  loaded.Quiet34_End = 0;
  *crtc = loaded;
}

// Counts the bytes the fields take. A Writer with a null buffer and size 0 only advances its
// position, and at ends at the offset just past the last field.
uint32_t CRTC_State_Fields_Size() {
  CRTCState scratch{};
  stateio::Writer w{nullptr, 0};
  Walk(scratch, w);
  return w.at;
}
