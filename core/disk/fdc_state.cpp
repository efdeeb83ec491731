// The controller's state image (snapshots and the rewind ring) and the debugger's view.
#include <cstring>
#include <string>

#include "core/Core.h"
#include "core/disk/fdc.h"
#include "core/disk/raw_tracks.h"

namespace {

// Bytes of the record taken by the controller's own values; the per-drive part follows.
constexpr uint32_t Drive_Part_Bytes = 1 + 4 + 4 + 4 + 1 + 4 + 2 + 4 + 2 + 2 + Disk_File_Name_Bytes;
// The values take whatever the two drive parts leave of the fixed record. Taking the header's
// 2,000-byte name area, each drive part is 28 + 2000 = 2028 bytes, so the values get 4920 − 2 ×
// 2028 = 864 bytes and the drive parts start at a fixed offset.
constexpr uint32_t Values_Bytes = FDC_State_Record_Size - 2 * Drive_Part_Bytes;

// One walk over every value field, in declared order, shared by save and load so the two
// can never disagree. The pin links and the byte pointers are wiring, not state.
template <class IO>
void Walk_Values(FDCState& f, IO& io) {
  // The order of these calls is the record layout. Moving a call or changing a field's type shifts
  // every later byte of saved records, and Values_Size checks that the values still fit before the
  // drive parts.
  io(f.RD_IORQ); io(f.WR_IORQ); io(f.Not_Selected);
  io(f.Index_Pulse); io(f.Interrupt_Pending);
  io(f.HD); io(f.US1); io(f.US0);
  io(f.MSR); io(f.ST0); io(f.ST1); io(f.ST2); io(f.ST3); io(f.Data_To_CPU); io(f.Data_From_CPU);
  io(f.DMA_Mode); io(f.IC);
  io(f.ST0_SE); io(f.ST0_EC); io(f.ST0_NR); io(f.ST0_HD); io(f.ST0_US1); io(f.ST0_US0);
  io(f.ST1_EN); io(f.ST1_B6); io(f.ST1_DE); io(f.ST1_OR); io(f.ST1_B3); io(f.ST1_ND); io(f.ST1_NW); io(f.ST1_MA);
  io(f.ST2_B7); io(f.ST2_CM); io(f.ST2_DD); io(f.ST2_WC); io(f.ST2_SH); io(f.ST2_SN); io(f.ST2_BC); io(f.ST2_MD);
  io(f.ST3_FT); io(f.ST3_WP); io(f.ST3_RY); io(f.ST3_T0); io(f.ST3_TS); io(f.ST3_HD); io(f.ST3_US1); io(f.ST3_US0);
  io(f.Command); io(f.MT); io(f.MF); io(f.SK); io(f.SC); io(f.R); io(f.C); io(f.D); io(f.H); io(f.N); io(f.EOT);
  io(f.GPL); io(f.DTL); io(f.SRT); io(f.HUT); io(f.HLT); io(f.ND); io(f.NCN); io(f.Data_Length);
  io(f.Motor); io(f.Drive); io(f.CRC); io(f.Spin_Counter);
  io(f.Step_Countdown[0]); io(f.Step_Countdown[1]); io(f.Bytes_Handed_Out); io(f.Read_ID_Delay); io(f.Command_Delay);
  io(f.Access_Latch); io(f.Command_Index); io(f.Result_Index); io(f.Phase); io(f.Last_Result); io(f.Data_Waiting);
  io(f.Data_Received); io(f.Motor_Port_Addressed);
  io(f.Recalibrate_In_Progress);
  // The per-drive pairs are interleaved: drive 0's two values come first, then drive 1's.
  for (int d = 0; d < 2; ++d) {
    io(f.Recalibrate_Active[d]);
    io(f.Step_Count[d]);
  }
  io(f.Seek_In_Progress);
  for (int d = 0; d < 2; ++d) {
    io(f.Seek_Active[d]); io(f.Target_Track[d]); io(f.Current_Track[d]); io(f.Countdown_Running[d]);
    io(f.Ready[d]); io(f.Side_Used[d]);
  }
  io(f.Restart_Read); io(f.Restart_Write); io(f.Write_Mode);
  // Each event's Pointer is left out because it addresses the raw-track store of the running
  // program.
  for (FDCByteEvent* ev : {&f.Read_Event, &f.Write_Event}) {
    io(ev->Event); io(ev->End_Code); io(ev->State); io(ev->Index); io(ev->Byte); io(ev->Stage);
  }
  io(f.Read_State); io(f.Write_State); io(f.Position); io(f.Byte_Clock); io(f.Index_Count);
  io(f.ID_C); io(f.ID_H); io(f.ID_R); io(f.ID_N);
  io(f.Sector_Found); io(f.ID_Armed); io(f.Transfer); io(f.Index_Mark_Found); io(f.ID_Mark_Found);
  io(f.Deleted_Mark); io(f.Skip_Sector); io(f.Zero_Seen); io(f.Sync_Found); io(f.Mark_Counter); io(f.Current_Byte);
  io(f.Ready_Previous[0]); io(f.Ready_Previous[1]); io(f.CRC_Read);
  io(f.Weak_Flag); io(f.Weak_Offset); io(f.Weak_Length); io(f.Sectors_Formatted); io(f.Scan_Equal);
  io(f.Scan_Condition); io(f.MFM); io(f.ID_Sector_Length); io(f.Overrun); io(f.Sector_Size); io(f.ID_CRC_Error);
  io(f.Seek_Unit_2_3);
  io(f.Field_Index); io(f.Write_Index); io(f.Read_ID_Ticks); io(f.Read_ID_Found); io(f.Diagnostic_Armed);
  io(f.Result_C); io(f.Result_H); io(f.Result_R); io(f.Result_N);
}

template <class IO>
void Walk_Drive(uint32_t d, IO& io, DiskDriveGeometry& g = Disk_Geometry) {
  io(g.Drive_Sides[d]); io(g.Drive_Side_B[d]); io(g.Drive_Write_Protected[d]); io(g.Drive_Written[d]);
  io(g.Drive_Tracks[d]); io(g.Drive_Image_Size[d]); io(g.Drive_FDC_State[d]); io(g.Drive_Backup[d]);
  io(g.Drive_Track_Length_FM[d]); io(g.Drive_Track_Length[d]);
  // The file name goes out as 2-byte units, one call per char16_t, for the full area.
  for (char16_t& c : g.Drive_File_Name[d]) io(c);
}

// Stores little-endian, lowest byte first; Position 3205 (0x0C85) is stored as 0x85, 0x0C. Past
// limit, bytes are dropped but at still advances, so the offsets of later fields stay right.
struct Writer {
  uint8_t* p;
  uint32_t at = 0;
  uint32_t limit;
  void Put(uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      if (at < limit) p[at] = static_cast<uint8_t>(v >> (8 * i));
      ++at;
    }
  }
  void operator()(uint8_t& v) { Put(v, 1); }
  void operator()(uint16_t& v) { Put(v, 2); }
  void operator()(uint32_t& v) { Put(v, 4); }
  void operator()(char16_t& v) { Put(v, 2); }
};

// The mirror of Writer: bytes past limit read as zero bits while at keeps counting.
struct Reader {
  const uint8_t* p;
  uint32_t at = 0;
  uint32_t limit;
  uint64_t Get(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      if (at < limit) v |= static_cast<uint64_t>(p[at]) << (8 * i);
      ++at;
    }
    return v;
  }
  void operator()(uint8_t& v) { v = static_cast<uint8_t>(Get(1)); }
  void operator()(uint16_t& v) { v = static_cast<uint16_t>(Get(2)); }
  void operator()(uint32_t& v) { v = static_cast<uint32_t>(Get(4)); }
  void operator()(char16_t& v) { v = static_cast<char16_t>(Get(2)); }
};

// Counts the bytes of the controller's values.
struct Counter {
  // Adds the width each overload would read or write, without touching any data.
  uint32_t at = 0;
  void operator()(uint8_t&) { at += 1; }
  void operator()(uint16_t&) { at += 2; }
  void operator()(uint32_t&) { at += 4; }
  void operator()(char16_t&) { at += 2; }
};

// Walks a default-built state only to measure the values part. Field values do not matter, only
// the sequence of types.
uint32_t Values_Size() {
  FDCState scratch;
  Counter c;
  Walk_Values(scratch, c);
  return c.at;
}

template <class T>
void Clamp(T& v, T max) {
  if (v > max) v = max;
}
// Any nonzero value becomes 1, so 7 or 0xFFFFFFFF loads as 1 and a flag never holds another value.
inline void Flag(uint32_t& v) { v = v != 0 ? 1 : 0; }

// Puts every value a loaded record could hold out of range back into range: nothing
// read from a file may become an index the controller has not checked.
void Clamp_State(FDCState& f) {
  // Every field in this list is used as a 0/1 word.
  for (uint32_t* flag : {&f.RD_IORQ, &f.WR_IORQ, &f.Not_Selected, &f.Index_Pulse, &f.Interrupt_Pending, &f.HD,
                         &f.US1, &f.US0, &f.DMA_Mode, &f.Motor, &f.Access_Latch, &f.Last_Result,
                         &f.Motor_Port_Addressed, &f.Recalibrate_In_Progress, &f.Seek_In_Progress, &f.Restart_Read,
                         &f.Restart_Write, &f.Sector_Found, &f.ID_Armed, &f.Transfer, &f.Deleted_Mark,
                         &f.Skip_Sector, &f.Zero_Seen, &f.Sync_Found, &f.MFM, &f.Overrun, &f.ID_CRC_Error,
                         &f.Seek_Unit_2_3, &f.Read_ID_Found, &f.Diagnostic_Armed, &f.Scan_Equal,
                         &f.Scan_Condition}) {
    Flag(*flag);
  }
  for (int d = 0; d < 2; ++d) {
    Flag(f.Recalibrate_Active[d]);
    Flag(f.Seek_Active[d]);
    Flag(f.Countdown_Running[d]);
    Flag(f.Ready[d]);
    Flag(f.Ready_Previous[d]);
    // Masked rather than flagged: a loaded 2 becomes 0, not 1.
    f.Side_Used[d] &= 1u;
    Clamp(f.Step_Count[d], FDC_Recalibrate_Max_Steps);
    // Caps the countdown at 32 × 933 × 4 = 119,424 ticks, well above 16 bits.
    Clamp(f.Step_Countdown[d], 32u * (63u + 870u) * 4u);
  }
  f.IC &= 3;
  f.Drive &= 1;
  f.Command &= 0x1F;
  f.MF &= 1;
  f.MT &= 1;
  f.SK &= 1;
  Clamp(f.Phase, uint8_t{3});
  Clamp(f.Write_Mode, uint8_t{2});
  Clamp(f.Read_State, uint8_t{FDC_Read_Gap3});
  Clamp(f.Write_State, uint8_t{FDC_Write_Gap_4B});
  // Both event States get the larger encoder range of 0..12, since the event's State can hold
  // either kind of state.
  Clamp(f.Read_Event.State, uint8_t{FDC_Write_Gap_4B});
  Clamp(f.Write_Event.State, uint8_t{FDC_Write_Gap_4B});
  Clamp(f.Read_Event.Stage, uint8_t{2});
  Clamp(f.Write_Event.Stage, uint8_t{2});
  Flag(f.Read_Event.Event);
  Flag(f.Write_Event.Event);
  // An out-of-range position restarts the head at the start of the track rather than at its end.
  if (f.Position >= Disk_Track_Capacity) f.Position = 0;
  // Caps at 253, the last count of the longer FM byte time; the MFM byte time is shorter.
  Clamp(f.Byte_Clock, static_cast<uint16_t>(FDC_Byte_Time_FM - 1));
  Clamp(f.Spin_Counter, FDC_Spin_Ceiling);
  Clamp(f.Weak_Length, uint16_t{10});
  Clamp(f.Index_Count, uint8_t{2});
  Clamp(f.Read_ID_Ticks, FDC_Read_ID_End_Ticks);
  Clamp(f.Read_ID_Delay, FDC_Read_ID_Delay);
  Clamp(f.Command_Delay, FDC_Read_Start_Delay);
  Clamp(f.Sector_Size, uint16_t{32768});
  // Must come after the Sector_Size clamp, so that Data_Length is bounded by an already checked
  // size of at most 32768.
  Clamp(f.Data_Length, f.Sector_Size);
  Clamp(f.ID_Sector_Length, uint16_t{32768});
  // Outside the execution phase no transfer runs, so the encoder mode is put back to read.
  if (f.Phase < 2) {
    f.Write_Mode = 0;
  }
}

void Clamp_Drive(uint32_t d) {
  DiskDriveGeometry& g = Disk_Geometry;
  Clamp(g.Drive_Sides[d], uint8_t{2});
  Clamp(g.Drive_Tracks[d], static_cast<uint8_t>(Disk_Track_Count));
  Flag(g.Drive_Side_B[d]);
  Flag(g.Drive_Write_Protected[d]);
  Flag(g.Drive_Written[d]);
  Flag(g.Drive_Backup[d]);
  // Any drive state outside the known range is replaced by Idle_Off.
  if (g.Drive_FDC_State[d] < Drive_State_Idle_Off || g.Drive_FDC_State[d] > Drive_State_Writing) {
    g.Drive_FDC_State[d] = Drive_State_Idle_Off;
  }
  g.Drive_Track_Length[d] = Disk_Usable_Track_Length(g.Drive_Track_Length[d]);
  g.Drive_Track_Length_FM[d] = Disk_Usable_Track_Length(g.Drive_Track_Length_FM[d]);
  // Forces the last unit of the name area to zero, so the name stays terminated whatever the file
  // held.
  g.Drive_File_Name[d][Disk_File_Name_Bytes / 2 - 1] = 0;
}

}  // namespace

bool FDC_Save_State(const FDCState& fdc, uint8_t* record, uint32_t capacity) {
  // A short buffer is refused before any byte is written.
  if (record == nullptr || capacity < FDC_State_Record_Size) return false;
  // Refuses to save when the values would run into the first drive part.
  if (Values_Size() > Values_Bytes) return false;
  // Zeroing first makes the padding between the values and the drive parts zero.
  std::memset(record, 0, FDC_State_Record_Size);
  // Walk_Values takes a non-const state, so it walks a copy of the const input. The Writer only
  // reads it.
  FDCState copy = fdc;
  Writer w{record, 0, FDC_State_Record_Size};
  Walk_Values(copy, w);
  // Jumps to the fixed drive offset, skipping the zero padding.
  w.at = Values_Bytes;
  for (uint32_t d = 0; d < 2; ++d) Walk_Drive(d, w);
  return true;
}

bool FDC_Load_State(FDCState& fdc, const uint8_t* record, uint32_t size) {
  if (record == nullptr || size < FDC_State_Record_Size) return false;
  if (Values_Size() > Values_Bytes) return false;
  // Values are read into a copy and only assigned at the end, so the live controller is not
  // touched until the clamps have run.
  FDCState loaded = fdc;  // keeps the links
  Reader r{record, 0, FDC_State_Record_Size};
  // Reads into the copy; the two event Pointers carried over from fdc are cleared below.
  Walk_Values(loaded, r);
  Clamp_State(loaded);
  r.at = Values_Bytes;
  for (uint32_t d = 0; d < 2; ++d) {
    // The drive parts land in Disk_Geometry itself and are clamped drive by drive.
    Walk_Drive(d, r);
    Clamp_Drive(d);
  }
  // Called only after both drives are clamped, so it sees geometry that is already in range.
  Disk_Publish_FDC_States();
  // The byte pointers are set again at the next byte time, before any use.
  loaded.Read_Event.Pointer = nullptr;
  loaded.Write_Event.Pointer = nullptr;
  fdc = loaded;
  return true;
}

bool FDC_State_Drive_Image(const uint8_t* record, uint32_t size, uint32_t drive, uint32_t* image_size,
                           uint8_t* tracks) {
  // Fails before reading anything when the record is short or the drive number is out of range.
  if (record == nullptr || size < FDC_State_Record_Size || drive >= Disk_Drive_Count) return false;
  // A scratch geometry, so peeking at a record never changes the drives in use.
  static DiskDriveGeometry scratch;
  Reader r{record, 0, FDC_State_Record_Size};
  // Drive 1's part starts one drive part after drive 0's, at 864 + 2028 = 2892 with the sizes
  // above.
  r.at = Values_Bytes + drive * Drive_Part_Bytes;
  // Fills only slot drive of the scratch geometry, which is the slot read back below.
  Walk_Drive(drive, r, scratch);
  if (image_size != nullptr) *image_size = scratch.Drive_Image_Size[drive];
  if (tracks != nullptr) *tracks = scratch.Drive_Tracks[drive];
  return true;
}

// ---- Debugger view -----------------------------------------------------------------------

namespace {

// Indexed by decoder state 0..5, matching the FDC_Read_* values.
const char* const Read_State_Names[6] = {"SEARCH_IAM", "SEARCH_IDAM", "SECTOR_ID", "SEARCH_DATA_AM", "READ_DATA",
                                         "READ_GAP3"};
// Indexed by encoder state 0..12, matching the FDC_Write_* values.
const char* const Write_State_Names[13] = {"WRITE_NO_COMMANDE", "WRITE_GAP_4A", "WRITE_SYNC_1", "WRITE_IAM",
                                           "WRITE_GAP_1",       "WRITE_SYNC_2", "WRITE_IDAM",   "WRITE_GAP_2",
                                           "WRITE_SYNC_3",      "WRITE_DAM",    "WRITE_DATA",   "WRITE_GAP_3",
                                           "WRITE_GAP_4B"};

// Each line ends in CR LF, so a register's text is one multi-line block.
void Line(std::string& s, const char* text) {
  s += text;
  s += "\r\n";
}

}  // namespace

void FDC_Read_Internal_Value(const FDCState& f, FDCView& v) {
  // Resets every field, so text from an earlier call never carries over.
  v = FDCView{};
  v.Motor = f.Motor;
  v.Drive = f.Drive & 1;
  const uint8_t cmd = f.Command & 0x1F;
  // Phase 0 hides the last command code and shows a fixed name instead.
  if (f.Phase == 0) {
    v.Command = 0;
    v.Command_Name = "--INACTIF--";
  } else {
    v.Command = cmd;
    v.Command_Name = FDC_Command_Table[cmd].Name != nullptr ? FDC_Command_Table[cmd].Name : "";
    const uint16_t counts = FDC_Command_Table[cmd].Counts;
    if (f.Phase == 1) {
      v.Phase = "COMMAND";
      // The low byte of Counts is the number of command bytes. Counts 0x0709 shows "3 / 9" when
      // three command bytes have arrived.
      v.Progress = std::to_string(f.Command_Index) + " / " + std::to_string(counts & 0xFF);
    } else if (f.Phase == 2) {
      v.Phase = "EXECUTION";
    } else {
      v.Phase = "RESULT";
      // The high byte of Counts is the number of result bytes; 0x0709 gives 7.
      v.Progress = std::to_string(f.Result_Index) + " / " + std::to_string(counts >> 8);
    }
  }
  v.MSR = f.MSR;
  v.ST0 = f.ST0;
  v.ST1 = f.ST1;
  v.ST2 = f.ST2;
  v.ST3 = f.ST3;
  v.Position = f.Position;
  // Always drive 0's MFM track length, whichever drive is selected.
  v.Track_Length = Disk_Geometry.Drive_Track_Length[0];
  v.Mark_Counter = f.Mark_Counter;

  // Only a format (Write_Mode 1) shows the encoder state. Reading, writing data and scanning show
  // the decoder state. Each index is range-checked before use.
  if (f.Write_Mode == 1) {
    v.Step_Name = f.Write_State <= FDC_Write_Gap_4B ? Write_State_Names[f.Write_State] : "** UNKOWN INSTRUCTION **";
  } else {
    v.Step_Name = f.Read_State <= FDC_Read_Gap3 ? Read_State_Names[f.Read_State] : "** UNKOWN INSTRUCTION **";
  }

  const uint8_t m = f.MSR;
  Line(v.MSR_Text, ">>>> Information Main Status Register <<<< ");
  Line(v.MSR_Text, "------------------------------------------ ");
  if (m & 0x80) Line(v.MSR_Text, "Request for Master (pending)");
  Line(v.MSR_Text, (m & 0x40) ? "Data OUTPUT (FDC => Z80) " : "=> Data INPUT (Z80 => FDC) ");
  if (m & 0x20) Line(v.MSR_Text, "IN Execution Mode ");
  if (m & 0x10) Line(v.MSR_Text, "FDC Busy (no other command accepted) ");
  if (m & 0x08) Line(v.MSR_Text, "FDD 3 BUSY ");
  if (m & 0x04) Line(v.MSR_Text, "FDD 2 BUSY ");
  if (m & 0x02) Line(v.MSR_Text, "FDD 1 BUSY ");
  if (m & 0x01) Line(v.MSR_Text, "FDD 0 BUSY ");

  const uint8_t s0 = f.ST0;
  // The drive is bits 1..0 and the head is bit 2. ST0 0x45 reads as drive 1, head 1, with
  // interrupt code 1 on the next line.
  Line(v.ST0_Text, (">> Status Register 0 - Drive " + std::to_string(s0 & 3) + " - Head " +
                    std::to_string((s0 >> 2) & 1))
                       .c_str());
  static const char* const ic_lines[4] = {
      "Interrupt Code : Normal Termination ", "Interrupt Code : Abnormal Termination ",
      "Interrupt Code : Invalid Commande Issue ", "Interrupt Code : Abnormal Termination. Ready Change "};
  // The shift leaves bits 7..6, so the index is always 0..3.
  Line(v.ST0_Text, ic_lines[s0 >> 6]);
  if (s0 & 0x20) Line(v.ST0_Text, "Seek End complete ");
  if (s0 & 0x10) Line(v.ST0_Text, "Equiment Check Failure ");
  if (s0 & 0x08) Line(v.ST0_Text, "Not Ready  ");

  const uint8_t s1 = f.ST1;
  Line(v.ST1_Text, ">>>>>>>>>>>> Status Register 1 <<<<<<<<<<< ");
  if (s1 & 0x80) Line(v.ST1_Text, "End of Cylinder ");
  if (s1 & 0x20) Line(v.ST1_Text, "Data Error (CRC error) ");
  if (s1 & 0x10) Line(v.ST1_Text, "Overrun Error (new byte after 28 µs) ");
  if (s1 & 0x04) Line(v.ST1_Text, "No DATA (sector not found) ");
  if (s1 & 0x02) Line(v.ST1_Text, "Disk Not Writable ");
  if (s1 & 0x01) Line(v.ST1_Text, "Missing Adress Mark ");

  const uint8_t s2 = f.ST2;
  Line(v.ST2_Text, ">>>>>>>>>>>> Status Register 2 <<<<<<<<<<< ");
  if (s2 & 0x40) Line(v.ST2_Text, "Control Mark ");
  if (s2 & 0x20) Line(v.ST2_Text, "Data Error in Data Field (CRC error) ");
  if (s2 & 0x10) Line(v.ST2_Text, "Wrong Cylinder ");
  if (s2 & 0x08) Line(v.ST2_Text, "Scan Equal Hit ");
  if (s2 & 0x04) Line(v.ST2_Text, "Scan Not Satisfied ");
  if (s2 & 0x02) Line(v.ST2_Text, "Bad Cylinder ");
  if (s2 & 0x01) Line(v.ST2_Text, "Missing Adress Mark in Data Field ");

  const uint8_t s3 = f.ST3;
  Line(v.ST3_Text, (">> Status Register 3 - Drive " + std::to_string(s3 & 3)).c_str());
  if (s3 & 0x80) Line(v.ST3_Text, "Fault Signal active ");
  Line(v.ST3_Text, (s3 & 0x40) ? "Disk Write Protected " : "Disk Write Not Protected ");
  Line(v.ST3_Text, (s3 & 0x20) ? "Drive Ready " : "Drive Not Ready ");
  Line(v.ST3_Text, (s3 & 0x10) ? "Head on Track 0 " : "Head NOT on Track 0 ");
  Line(v.ST3_Text, (s3 & 0x08) ? "Drive Two Side " : "Drive One Side ");
}

// ---- Exported functions ------------------------------------------------------------------

namespace {

// UTF-8 into a fixed UTF-16 area with its terminating null, cut to the area.
void Copy_Text(const std::string& text, char16_t* out, size_t area) {
  // n counts UTF-16 units written; the loop stops one unit short of the area to leave room for the
  // terminator.
  size_t n = 0;
  for (size_t i = 0; i < text.size() && n + 1 < area;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = c;
    size_t len = 1;
    // A lead byte of 0xE0 or more with two bytes after it decodes three bytes into one unit.
    // Four-byte sequences are not split into surrogate pairs.
    if (c >= 0xE0 && i + 2 < text.size()) {
      cp = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
      len = 3;
    } else if (c >= 0xC0 && i + 1 < text.size()) {
      cp = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
      len = 2;
    }
    // A lead byte without enough bytes after it is copied as its own value.
    out[n++] = static_cast<char16_t>(cp);
    i += len;
  }
  out[n] = 0;
}

}  // namespace

// Forwards to the single machine controller.
void Core_FDC_Write_Register(uint8_t reg, uint8_t value) { FDC_Write_Register(FDC_Controller, reg, value); }

void Core_FDC_Read_Internal_Value(FDCInternalValues* out) {
  // A null output leaves nothing written.
  if (out == nullptr) return;
  FDCView view;
  FDC_Read_Internal_Value(FDC_Controller, view);
  out->Motor_On = view.Motor != 0 ? 1 : 0;
  out->Drive_Selected = view.Drive;
  out->Command_Index = view.Command;
  // The areas are 32, 10 and 10 units long, null included. "EXECUTION" takes 9 units plus the
  // terminator.
  Copy_Text(view.Command_Name, out->Command_Name, 32);
  Copy_Text(view.Phase, out->Phase_Name, 10);
  Copy_Text(view.Progress, out->Byte_Progress, 10);
  out->Zero_Byte = 0;
  // Status[0] is the main status register, followed by ST0..ST3.
  out->Status[0] = view.MSR;
  out->Status[1] = view.ST0;
  out->Status[2] = view.ST1;
  out->Status[3] = view.ST2;
  out->Status[4] = view.ST3;
  out->Track_Position = view.Position;
  out->Track_Length = view.Track_Length;
  // Unlike Status, the texts put ST0..ST3 at 0..3 and the main status register last, at 4.
  Copy_Text(view.ST0_Text, out->Register_Texts[0], 200);
  Copy_Text(view.ST1_Text, out->Register_Texts[1], 200);
  Copy_Text(view.ST2_Text, out->Register_Texts[2], 200);
  Copy_Text(view.ST3_Text, out->Register_Texts[3], 200);
  Copy_Text(view.MSR_Text, out->Register_Texts[4], 200);
  Copy_Text(view.Step_Name, out->Step_Name, 32);
  // The step byte count is the decoder's Mark_Counter, copied unchanged.
  out->Step_Byte_Count = view.Mark_Counter;
}
