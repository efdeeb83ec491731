// The controller's clock, bus access, drive mechanics, command phase, byte decoder and
// encoder, execution and result phases. Everything here runs on the emulation thread
// inside the machine step.
#include "core/disk/fdc.h"

#include <cstring>
#include <string>

#include "core/config.h"
#include "core/disk/raw_tracks.h"
#include "core/util.h"

// The one controller the machine uses; FDC_Static_Init fills the command table and then resets
// this state.
FDCState FDC_Controller;
// Indexed by the five command bits. Each entry pairs a trace name with a count whose low byte is
// the command's byte count and whose next byte is its result count, so Read Data's 9 + 256 * 7
// means nine command bytes and seven results.
FDCCommandEntry FDC_Command_Table[32];

namespace {

// What an unconnected controller sees: an idle bus that never selects it.
uint32_t Idle_Pin = 1;
// All ones: Bus_Access treats a 1 on address pin 10 or 7 as not selected, and Idle_Pin holds RD,
// WR and IORQ at 1, so an unconnected controller never sees an access.
uint32_t Idle_Address[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
uint8_t Idle_Data = 0xFF;
// With R at 0, Step_Time has no variation (rate * 870 * 4) and weak bytes are XORed with 0, so
// they read unchanged.
uint8_t Idle_R = 0;

// Points every null link at the idle values above, so the bus, step and weak-byte code can
// dereference each pointer without a check; it runs on connect and again on reset.
void Use_Idle_Links(FDCBusLinks& l) {
  if (l.IORQ == nullptr) l.IORQ = &Idle_Pin;
  if (l.RD == nullptr) l.RD = &Idle_Pin;
  if (l.WR == nullptr) l.WR = &Idle_Pin;
  if (l.Address_Pins == nullptr) l.Address_Pins = Idle_Address;
  if (l.Data_Bus == nullptr) l.Data_Bus = &Idle_Data;
  if (l.R_Register == nullptr) l.R_Register = &Idle_R;
}

// Both switches are loaded on every call, so a change takes effect at the next access or byte
// without any restart.
inline bool Trace_On() { return core::Console_Extended_Info_Debug.load(std::memory_order_relaxed) == 1; }
inline bool Console_On() { return Console_Mode.load(std::memory_order_relaxed) == 1; }

// Masks to the low byte before formatting into a nine-byte buffer; Hex4 does the same with the low
// 16 bits.
std::string Hex2(uint32_t v) {
  char buf[9];
  Core_Util_Format_Hex(v & 0xFF, buf, 1, 0, 0);
  return std::string(buf);
}
std::string Hex4(uint32_t v) {
  char buf[9];
  Core_Util_Format_Hex(v & 0xFFFF, buf, 2, 0, 0);
  return std::string(buf);
}

// Past 65,536 characters the whole text is dropped at once, not trimmed, so a trace read after a
// long disk run may start in the middle of a sequence.
void Trace_Line(const std::string& text) {
  // Other chips restart the text at their accesses; a long run of disk traffic alone
  // must not grow it without end.
  if (Core_Trace_Text.size() > 65536) Core_Trace_Text.clear();
  Core_Trace_Text += text;
  Core_Trace_Text += "\r\n";
}

// Nothing is built or pushed while console mode is off; the line gets CRLF appended and kind is
// passed on unchanged.
void Console_Line(const char* text, uint8_t kind) {
  if (Console_On()) Core_Util_Console_Push(std::string(text) + "\r\n", kind);
}

// Unit is the two-bit number 0 to 3 from US0 and US1, used for the per-unit MSR bits. Sel uses
// only Drive's low bit, so units 2 and 3 act on drives 0 and 1. Example: US1 1 and US0 0 give Unit
// 2 but drive 0.
inline uint8_t Unit(const FDCState& f) { return static_cast<uint8_t>(f.US0 + 2 * f.US1); }
inline uint8_t Sel(const FDCState& f) { return f.Drive & 1; }

// These groups decide, in Exec_Sector and the decoder, whether data bytes are handed out, compared
// or written; the diagnostic read counts among the reads.
bool Is_Sector_Read(uint8_t c) {
  return c == FDC_Cmd_Read_Data || c == FDC_Cmd_Read_Deleted_Data || c == FDC_Cmd_Read_Diagnostic;
}
bool Is_Scan(uint8_t c) {
  return c == FDC_Cmd_Scan_Equal || c == FDC_Cmd_Scan_Low_Or_Equal || c == FDC_Cmd_Scan_High_Or_Equal;
}
bool Is_Sector_Write(uint8_t c) { return c == FDC_Cmd_Write_Data || c == FDC_Cmd_Write_Deleted_Data; }
bool Is_Sector_Command(uint8_t c) { return Is_Sector_Read(c) || Is_Scan(c) || Is_Sector_Write(c); }
// The codes that have a command path here. Code 16 has a table entry but is not in this list, so
// it takes the invalid-command path and answers a single ST0.
bool Is_Valid_Command(uint8_t c) {
  switch (c) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 12: case 13: case 15:
    case 17: case 25: case 29:
      return true;
    default:
      return false;
  }
}

// Resets the per-command search and transfer flags. It runs when an execution starts and whenever
// a command ends, so no flag from one command carries into the next sector search.
void Clear_Search(FDCState& f) {
  f.Index_Count = 0;
  f.Transfer = 0;
  f.Sector_Found = 0;
  f.Data_Waiting = 0;
  f.Skip_Sector = 0;
  f.ID_Armed = 0;
  f.Deleted_Mark = 0;
  f.Overrun = 0;
  f.Read_ID_Found = 0;
  f.Read_ID_Ticks = 0;
  f.Diagnostic_Armed = 0;
}

// Runs at each decoder state change, so a count of zeros or mark bytes from one field never
// carries into the next search.
void Clear_Decoder_Counters(FDCState& f) {
  f.Zero_Seen = 0;
  f.Sync_Found = 0;
  f.Mark_Counter = 0;
  f.Field_Index = 0;
}

// Counted in clock ticks: rate runs from 32 (SRT 0) down to 2 (SRT 15) and is scaled by 870 plus
// the low six bits of R, times 4. Example: SRT 12 and R 0 give 8 * 870 * 4 = 27,840 ticks, and R
// can add up to 63 * 8 * 4 = 2,016 more.
uint32_t Step_Time(const FDCState& f) {
  const uint32_t rate = 32u - 2u * (f.SRT & 15u);
  return rate * ((*f.Links.R_Register & 63u) + 870u) * 4u;
}

// The disk turns while the motor is on and the spin counter is past FDC_Spin_Ready, and also while
// the motor is off but the counter has not yet run down. Each drive also needs an image to be
// ready, and drive B also needs Floppy_B_State at 1.
void Update_Ready(FDCState& f) {
  const bool turning = (f.Motor != 0 && f.Spin_Counter > FDC_Spin_Ready) || (f.Motor == 0 && f.Spin_Counter != 0);
  f.Ready[0] = (turning && Disk_Geometry.Drive_Image[0] != nullptr) ? 1 : 0;
  f.Ready[1] = (turning && Disk_Geometry.Drive_Image[1] != nullptr &&
                core::Floppy_B_State.load(std::memory_order_relaxed) == 1)
                   ? 1
                   : 0;
}

// ---- Ending an execution phase ---------------------------------------------------------

void Apply_End_Flags(FDCState& f, uint8_t code) {
  // Sets only IC and error bits. Start_Execution cleared the status first, so bits set earlier in
  // the execution (a diagnostic read's DE and DD) survive into the result. A code not listed ends
  // with IC 1 alone.
  switch (code) {
    case FDC_End_Drive_Seeking: f.IC = 2; break;
    case FDC_End_Not_Ready: f.IC = 3; f.ST0_NR = 1; break;
    case FDC_End_Wrong_Cylinder:
      f.IC = 1;
      f.ST2_WC = 1;
      // A wrong cylinder whose ID reads C 0xFF is also reported in ST2_BC.
      if (f.ID_C == 0xFF) f.ST2_BC = 1;
      break;
    case FDC_End_Missing_Data_Mark: f.IC = 1; f.ST1_MA = 1; f.ST1_ND = 1; f.ST2_MD = 1; break;
    case FDC_End_Overrun: f.IC = 1; f.ST1_OR = 1; break;
    case FDC_End_End_Of_Cylinder:
      f.IC = 1;
      // A diagnostic read that met a data error reports the error, not the end.
      if (!(f.Command == FDC_Cmd_Read_Diagnostic && f.ST1_DE)) f.ST1_EN = 1;
      break;
    case FDC_End_No_Data:
      f.IC = 1;
      f.ST1_ND = 1;
      // A No Data end after an ID CRC error in this command also reports DE.
      if (f.ID_CRC_Error) f.ST1_DE = 1;
      break;
    case FDC_End_Data_CRC: f.IC = 1; f.ST1_DE = 1; f.ST2_DD = 1; break;
    case FDC_End_Control_Mark: f.IC = 1; f.ST2_CM = 1; break;
    case FDC_End_Control_Mark_Last: f.IC = 1; f.ST1_EN = 1; f.ST2_CM = 1; break;
    case FDC_End_Disk_Stopped: f.IC = 1; f.ST1_DE = 1; break;
    case FDC_End_Write_Protected: f.IC = 1; f.ST1_NW = 1; break;
    case FDC_End_Scan: f.IC = 1; f.ST1_EN = 1; break;
    default: f.IC = 1; break;
  }
}

// Builds the seven result bytes. ST0 to ST2 come from the flags, C from the head's current track
// rather than the ID, H from the command, and R and N from the last ID the decoder read. The
// controller then waits in phase 3 with an interrupt pending, and Write_Mode 0 stops any byte
// writing.
void End_Command(FDCState& f, uint8_t code) {
  Apply_End_Flags(f, code);
  f.ST0_HD = f.HD;
  f.ST0_US1 = f.US1;
  f.ST0_US0 = f.US0;
  FDC_Update_ST0(f);
  FDC_Update_ST1_ST2(f);
  const uint8_t d = Sel(f);
  f.Result_C = f.Current_Track[d];
  f.Result_H = f.H;
  f.Result_R = f.ID_R;
  f.Result_N = f.ID_N;
  // Bits 0 to 3 stay as Seek and Recalibrate left them; RQM, DIO and CB go on and EXM goes off.
  f.MSR = static_cast<uint8_t>((f.MSR & 0x0F) | 0xD0);
  f.Interrupt_Pending = 1;
  f.Phase = 3;
  f.Result_Index = 0;
  f.Last_Result = 0;
  f.Write_Mode = 0;
  f.Command_Delay = 0;
  Clear_Search(f);
  Disk_Set_FDC_State(d, Drive_State_Motor_On);
}

// Normal end of READ ID and WRITE ID: IC 0.
void End_Normal(FDCState& f, uint8_t result_c) {
  // With 0 this clears every ST1 and ST2 flag and sets IC to 0, with NR taken from the drive's
  // ready line; callers overwrite Result_H after this returns.
  FDC_Set_End_Status(f, 0);
  const uint8_t d = Sel(f);
  f.Result_C = result_c;
  f.Result_H = f.H;
  f.Result_R = f.ID_R;
  f.Result_N = f.ID_N;
  // Keeps bits 0 to 4, CB among them, and turns on RQM and DIO; unlike End_Command, the command
  // delay is left as it is.
  f.MSR = static_cast<uint8_t>((f.MSR & 0x1F) | 0xC0);
  f.Phase = 3;
  f.Interrupt_Pending = 1;
  f.Result_Index = 0;
  f.Last_Result = 0;
  f.Write_Mode = 0;
  Clear_Search(f);
  Disk_Set_FDC_State(d, Drive_State_Motor_On);
}

// ---- Bus access ------------------------------------------------------------------------

void Motor_Write(FDCState& f, uint8_t value) {
  // Only bit 0 of the written byte counts.
  const uint32_t on = value & 1u;
  if (Trace_On()) {
    Trace_Line("ACCES CONTROLE MOTOR DRIVE - FDC-765 ");
    Trace_Line(on ? ">> START MOTOR DRIVE " : ">> STOP MOTOR DRIVE ");
    Trace_Line("-------------------------------- ");
  }
  // Starting the motor puts the disk at position 0 and sets Restart_Read. Turn_Disk steps to
  // position 1 before it reads, so the decoder ignores bytes for one full turn, until the index
  // pulse. Stopping only changes the drive states; the spin counter then runs down in
  // FDC_Clock_Tick, and the drive stays ready until it reaches 0.
  if (on == 1 && f.Motor == 0) {
    f.Position = 0;
    f.Byte_Clock = 0;
    f.Restart_Read = 1;
    Disk_Set_FDC_State(0, Drive_State_Motor_On);
    Disk_Set_FDC_State(1, Drive_State_Motor_On);
  } else if (on == 0 && f.Motor == 1) {
    Disk_Set_FDC_State(0, Drive_State_Idle_Off);
    Disk_Set_FDC_State(1, Drive_State_Idle_Off);
  }
  f.Motor = on;
}

// Decodes the four top MSR bits into the trace; bits 0 to 3 are not traced.
void Trace_MSR(uint8_t msr) {
  Trace_Line("FDC_765 - READING STATE REGISTER ");
  Trace_Line(">> Register value : #" + Hex2(msr));
  Trace_Line((msr & 0x80) ? ">> RQM 1 : Ready Send or Received" : ">> RQM 0 : Not Ready ");
  Trace_Line((msr & 0x40) ? ">> DIO 1 : Transfert FDC => CPU " : ">> DIO 0 : Transfert CPU => FDC ");
  Trace_Line((msr & 0x20) ? ">> EXM 1 : Execution Mode " : ">> EXM 0 : No Execution Mode ");
  Trace_Line((msr & 0x10) ? ">> CB 1 : Busy " : ">> CB 0 : No Busy ");
  Trace_Line("-------------------------------- ");
}

// Called on a write access to the selected controller. Phase 0 starts a command, phase 1 passes
// the next byte to FDC_Command_Phase, and phase 2 latches a byte for the execution. The result
// phase always has DIO set, so a write there drops the remaining results.
void Data_Write(FDCState& f, uint8_t value) {
  if (Trace_On()) {
    Trace_Line("FDC_765 - WRITING DATA REGISTER ");
    Trace_Line("-------------------------------- ");
  }
  if (f.MSR & 0x40) {  // the processor writes while the controller talks: drop the result
    // Back to phase 0 with only RQM set above the per-unit bits, as if every result had been read.
    f.MSR = static_cast<uint8_t>((f.MSR & 0x0F) | 0x80);
    f.Phase = 0;
    f.Last_Result = 0;
    return;
  }
  switch (f.Phase) {
    case 0:
      f.Command_Index = 0;
      f.Result_Index = 0;
      // The top three bits, MF, MT and SK for the commands that use them, are taken from value by
      // FDC_Command_Phase.
      f.Command = value & 0x1F;
      f.Phase = 1;
      FDC_Command_Phase(f, value, 0);
      break;
    case 1:
      // Saturates at 255, so a processor that keeps writing cannot wrap the index back to 0 and
      // restart the command.
      if (f.Command_Index < 255) ++f.Command_Index;
      FDC_Command_Phase(f, value, f.Command_Index);
      break;
    case 2:
      // A byte is taken only while a format, sector write or scan runs (Write_Mode 1 or 2).
      // Clearing RQM makes the processor wait until the execution code asks again, and
      // Data_Received tells that code whether the byte came in time.
      if (f.Write_Mode == 1 || f.Write_Mode == 2) {
        f.Data_From_CPU = value;
        f.Data_Received = 1;
        f.MSR &= 0x7F;
      }
      break;
    default:
      break;
  }
}

// Reads of the data register while the controller expects a byte from the processor
// (DIO 0) are not answered: the bus keeps what the Gate Array left there and nothing
// is taken as a command byte.
void Data_Read(FDCState& f) {
  if (Trace_On()) {
    Trace_Line("FDC_765 - READING DATA REGISTER");
    Trace_Line("-------------------------------- ");
  }
  if ((f.MSR & 0x40) == 0) return;
  // In a read execution the byte waiting in Data_To_CPU goes out; clearing Data_Waiting is what
  // keeps Exec_Sector from counting an overrun at the next byte.
  if (f.Phase == 2 && f.Write_Mode == 0) {
    *f.Links.Data_Bus = f.Data_To_CPU;
    f.Data_Waiting = 0;
    f.MSR &= 0x7F;
  } else if (f.Phase == 3) {
    *f.Links.Data_Bus = FDC_Result_Phase(f, f.Result_Index);
    if (f.Result_Index < 255) ++f.Result_Index;
    if (f.Last_Result) {
      f.MSR = static_cast<uint8_t>((f.MSR & 0x0F) | 0x80);
      f.Phase = 0;
      f.Last_Result = 0;
    }
  }
}

// Returns true when the access ends the tick (a main-status read, a motor write).
bool Bus_Access(FDCState& f) {
  const FDCBusLinks& l = f.Links;
  const uint32_t iorq = *l.IORQ;
  // IORQ, RD and WR are active low: RD_IORQ is 0 only when RD and IORQ are both 0, and WR_IORQ
  // likewise.
  f.RD_IORQ = (*l.RD | iorq) ? 1u : 0u;
  f.WR_IORQ = (*l.WR | iorq) ? 1u : 0u;
  if (f.RD_IORQ == 1 && f.WR_IORQ == 1) {
    // With no access on the bus the latch opens again; the latch makes one long access count once,
    // however many ticks it lasts.
    f.Access_Latch = 0;
    return false;
  }
  if (f.Access_Latch) return false;
  const uint32_t* a = l.Address_Pins;
  // Selected only with address pins 10 and 7 at 0. Pin 8 then chooses the motor latch (0) or the
  // controller (1), and for a read pin 0 chooses main status (0) or the data register (1).
  // Example: pins 10, 8, 7 and 0 at 0, 1, 0 and 1 read the data register.
  if (a[10] != 0 || a[7] != 0) {
    f.Not_Selected = 1;
    return false;
  }
  f.Access_Latch = 1;
  // A read of the motor port does nothing. A write returns true, which also skips the disk turn
  // and the execution step for this tick.
  if (a[8] == 0) {  // motor latch
    f.Not_Selected = 1;
    f.Motor_Port_Addressed = 1;
    if (f.WR_IORQ == 0) {
      Motor_Write(f, *l.Data_Bus);
      return true;
    }
    return false;
  }
  f.Not_Selected = 0;
  f.Motor_Port_Addressed = 0;
  if (f.WR_IORQ == 0) {
    Data_Write(f, *l.Data_Bus);
    return false;
  }
  // A status read changes nothing but the bus, and like a motor write it ends the tick.
  if (a[0] == 0) {
    *l.Data_Bus = f.MSR;
    if (Trace_On()) Trace_MSR(f.MSR);
    return true;
  }
  Data_Read(f);
  return false;
}

// ---- Heads -----------------------------------------------------------------------------

void Recalibrate_Step(FDCState& f) {
  for (int d = 0; d < 2; ++d) {
    if (!f.Recalibrate_Active[d]) continue;
    if (f.Current_Track[d] == 0) {
      f.Recalibrate_Active[d] = 0;
      f.Countdown_Running[d] = 0;
      f.Recalibrate_In_Progress = 0;
      f.Interrupt_Pending = 1;
      FDC_Set_End_Status(f, FDC_End_Seek_Done);
      continue;
    }
    if (!f.Countdown_Running[d]) {
      f.Step_Countdown[d] = Step_Time(f);
      f.Countdown_Running[d] = 1;
      f.Step_Count[d] = 0;
    }
    if (f.Step_Countdown[d] > 0) --f.Step_Countdown[d];
    if (f.Step_Countdown[d] == 0) {
      ++f.Step_Count[d];
      if (f.Step_Count[d] >= FDC_Recalibrate_Max_Steps) {
        f.Recalibrate_Active[d] = 0;
        f.Countdown_Running[d] = 0;
        f.Recalibrate_In_Progress = 0;
        f.Step_Count[d] = 0;
        f.Interrupt_Pending = 1;
        FDC_Set_End_Status(f, FDC_End_Recalibrate_Failed);
      } else {
        --f.Current_Track[d];
        // No reload at track 0: the countdown stays 0, and the next call finds the head at track 0
        // and ends with the seek-done status.
        if (f.Current_Track[d] != 0) f.Step_Countdown[d] = Step_Time(f);
      }
    }
  }
}

// ---- Byte handlers ---------------------------------------------------------------------

// Common part of every byte time: turn the disk by one byte, choose the side and return
// the byte under the head. A head beyond the store reads an unformatted track of zeros
// and writes nowhere.
uint8_t* Turn_Disk(FDCState& f, uint8_t& value) {
  const uint8_t d = Sel(f);
  // The track length for the current recording mode, as Disk_Usable_Track_Length gives it, sets
  // the turn: positions run 1, 2, up to length − 1, then 0, and only position 0 raises the index
  // pulse.
  const uint16_t length = Disk_Usable_Track_Length(f.MFM ? Disk_Geometry.Drive_Track_Length[d]
                                                         : Disk_Geometry.Drive_Track_Length_FM[d]);
  if (++f.Position >= length) f.Position = 0;
  f.Index_Pulse = f.Position == 0 ? 1 : 0;
  // A head number the drive lacks leaves the side as it was; a drive marked side B reads side 1
  // whatever HD says.
  if (f.HD < Disk_Geometry.Drive_Sides[d]) f.Side_Used[d] = f.HD;
  if (Disk_Geometry.Drive_Side_B[d] == 1) f.Side_Used[d] = 1;
  uint8_t* track = Disk_Track_Bytes(d, f.Side_Used[d] & 1, f.Current_Track[d]);
  uint8_t* p = track != nullptr ? track + f.Position : nullptr;
  value = p != nullptr ? *p : 0;
  // A drive that has just become ready makes the decoder wait for the next index pulse before it
  // decodes.
  if (f.Ready[d] && !f.Ready_Previous[d]) f.Restart_Read = 1;
  // Both drives' previous ready states follow every byte, so the rising edge above is seen only
  // once.
  f.Ready_Previous[0] = f.Ready[0];
  f.Ready_Previous[1] = f.Ready[1];
  return p;
}

// The decoder's report for each byte: Exec_Sector and Exec_Read_ID read State and Index to learn
// which field the byte belongs to and where in it.
inline void Publish(FDCByteEvent& ev, uint8_t state, uint16_t index) {
  ev.State = state;
  ev.Index = index;
}

// The CRC is preset to 0xFFFF at the first byte of each mark, so the ID and data CRCs include
// their marks.
inline void Crc(FDCState& f, uint8_t b) { Core_Util_CRC16_CCITT_Update(&f.CRC, b); }

void To_Search_ID(FDCState& f) {
  f.Read_State = FDC_Read_Search_IDAM;
  Clear_Decoder_Counters(f);
}

// The weak-sector fields are cleared here because the MFM data-mark search reloads them from the
// gap before the data field.
void To_Data_Search(FDCState& f) {
  f.Read_State = FDC_Read_Search_Data_AM;
  Clear_Decoder_Counters(f);
  f.Weak_Flag = 0;
  f.Weak_Offset = 0;
  f.Weak_Length = 0;
}

// Size of the data field the decoder walks through: the command's sector size (the
// controller reads what it was told, whatever the ID says), else the ID's.
uint16_t Field_Length(const FDCState& f) {
  // A non-zero command size wins. Example: a command with N 2 walks 512 bytes plus two CRC bytes
  // even over a sector whose ID says N 1; without a command size, an ID with N 1 gives 256.
  if (f.Sector_Size != 0) return f.Sector_Size;
  return f.ID_Sector_Length != 0 ? f.ID_Sector_Length : 128;
}

// Field_Index 0 to 3 take C, H, R and N into the CRC begun at the mark, and 4 and 5 take the
// stored CRC. A good CRC, or any CRC during a diagnostic read, sends the decoder to the data-mark
// search, which Match_ID takes as the end of a complete ID.
void Read_ID_Field(FDCState& f, uint8_t b, FDCByteEvent& ev) {
  const uint16_t i = f.Field_Index;
  if (i < 4) {
    Crc(f, b);
    if (i == 0) f.ID_C = b;
    if (i == 1) f.ID_H = b;
    if (i == 2) f.ID_R = b;
    if (i == 3) f.ID_N = b;
    Publish(ev, FDC_Read_Sector_ID, i);
    ++f.Field_Index;
    return;
  }
  if (i == 4) {
    f.CRC_Read = static_cast<uint16_t>(b << 8);
    Publish(ev, FDC_Read_Sector_ID, i);
    ++f.Field_Index;
    return;
  }
  f.CRC_Read = static_cast<uint16_t>(f.CRC_Read | b);
  // N is capped at 8: N 3 gives 1,024 bytes and N 12 gives 32,768.
  f.ID_Sector_Length = static_cast<uint16_t>(128u << (f.ID_N > 8 ? 8 : f.ID_N));
  const bool in_command = f.Phase == 2;
  if (f.CRC_Read == f.CRC || (in_command && f.Command == FDC_Cmd_Read_Diagnostic)) {
    To_Data_Search(f);
    Publish(ev, FDC_Read_Search_Data_AM, 0);
    return;
  }
  // A bad ID CRC ends Read ID with No Data. A sector command only notes it, so a later No Data end
  // also reports DE, and the search goes on with the next ID.
  if (in_command && f.Command == FDC_Cmd_Read_ID) {
    ev.End_Code = FDC_End_No_Data;
    Console_Line(" - NO DATA ", 1);
  } else if (in_command && Is_Sector_Command(f.Command)) {
    f.ID_CRC_Error = 1;
    Console_Line(" - DATA_ID CRC ERROR ", 1);
  }
  To_Search_ID(f);
  Publish(ev, FDC_Read_Search_IDAM, 0);
}

// Inside the data field (state 4) and the gap after it (state 5); shared by MFM and FM.
void Read_Data_Field(FDCState& f, uint8_t b, uint8_t* p, FDCByteEvent& ev) {
  if (f.Read_State == FDC_Read_Gap3) {
    ++f.Mark_Counter;
    Publish(ev, FDC_Read_Gap3, f.Mark_Counter);
    // While a transfer is flagged the decoder stays in the gap. Next_Sector and every command end
    // clear Transfer, and the next gap byte then starts the ID search.
    if (!f.Transfer) To_Search_ID(f);
    return;
  }
  const uint16_t length = Field_Length(f);
  // Raised before use, so data bytes are 1 to length, the CRC high byte is length + 1 and the low
  // byte length + 2: the numbers Exec_Sector tests.
  const uint16_t i = ++f.Field_Index;
  const bool writing = Is_Sector_Write(f.Command);
  if (i <= length) {
    // Bytes in the weak range are XORed with the R register before Exec_Sector sees them, so
    // repeated reads give different data there. The offset counts from 0. Example: offset 10 and
    // length 4 change data bytes 11 to 14.
    if (f.Weak_Flag != 0) {
      const uint32_t at = i - 1u;
      if (at >= f.Weak_Offset && at < static_cast<uint32_t>(f.Weak_Offset) + f.Weak_Length) {
        b = static_cast<uint8_t>(b ^ *f.Links.R_Register);
        ev.Byte = b;
      }
    }
    // During a write, Exec_Sector builds the data CRC from the bytes it writes, so the decoder
    // leaves the CRC alone.
    if (!writing) Crc(f, b);
    Publish(ev, FDC_Read_Data, i);
    return;
  }
  if (i == length + 1u) {
    // A write lays its CRC down here. Exec_Sector ran after the previous byte, so f.CRC by then
    // covers the mark and every data byte.
    if (writing) {
      if (p != nullptr) *p = static_cast<uint8_t>(f.CRC >> 8);
    } else {
      f.CRC_Read = static_cast<uint16_t>(b << 8);
    }
    Publish(ev, FDC_Read_Data, i);
    return;
  }
  if (writing) {
    if (p != nullptr) *p = static_cast<uint8_t>(f.CRC & 0xFF);
  } else {
    f.CRC_Read = static_cast<uint16_t>(f.CRC_Read | b);
    // A data CRC error reaches Exec_Sector as the end code of the last CRC byte, which Exec_Sector
    // handles before its end-of-sector branch in the same tick.
    if (f.CRC_Read != f.CRC) {
      ev.End_Code = FDC_End_Data_CRC;
      if (Console_On()) {
        Core_Util_Console_Push(" - DATA CRC ERROR ( #" + Hex4(f.CRC_Read) + " / #" + Hex4(f.CRC) + " )\r\n", 1);
      }
    }
  }
  Publish(ev, FDC_Read_Data, i);
  f.Read_State = FDC_Read_Gap3;
  f.Mark_Counter = 0;
}

// The fourth byte of a mark after an ID (the single mark byte in FM).
void Data_Mark(FDCState& f, uint8_t b, FDCByteEvent& ev) {
  // FB opens a normal data field and F8 a deleted one. The field is walked only during a sector
  // command whose ID matched; otherwise the decoder goes on to the next ID.
  if (b == 0xFB || b == 0xF8) {
    f.Deleted_Mark = b == 0xF8 ? 1 : 0;
    if (f.Phase == 2 && Is_Sector_Command(f.Command) && f.Sector_Found) {
      f.Read_State = FDC_Read_Data;
      f.Field_Index = 0;
      Publish(ev, FDC_Read_Data, 0);
    } else {
      To_Search_ID(f);
      Publish(ev, FDC_Read_Search_IDAM, 0);
    }
    return;
  }
  if (b == 0xFE) {  // no data field: another ID follows
    // The next ID's C, H, R and N follow at once, with this FE already in the CRC. The published
    // index is the non-zero mark count, so Match_ID does not take it as the end of an ID.
    f.ID_Mark_Found = 1;
    f.Read_State = FDC_Read_Sector_ID;
    f.Field_Index = 0;
    f.Sync_Found = 0;
    Publish(ev, FDC_Read_Search_Data_AM, f.Mark_Counter);
    return;
  }
  // Any other byte where the mark belongs gives a missing data mark, which Exec_Sector ignores
  // unless the sector was already found.
  ev.End_Code = FDC_End_Missing_Data_Mark;
  if (f.Phase == 2) Console_Line(" - DAM ERROR ", 1);
  To_Search_ID(f);
  Publish(ev, FDC_Read_Search_IDAM, 0);
}

// One byte time of the decoder, shared by MFM and FM. It fills ev with the byte, its pointer and
// where the decoder stands, and the execution code reads ev later in the same tick.
void Read_Byte(FDCState& f, uint32_t& restart, FDCByteEvent& ev, bool fm) {
  uint8_t b = 0;
  uint8_t* p = Turn_Disk(f, b);
  ev.Event = 1;
  ev.Pointer = p;
  ev.Byte = b;
  ev.End_Code = 0;
  f.Current_Byte = b;
  // While a restart is pending nothing is decoded; the index pulse then starts the IAM search.
  if (restart) {
    if (!f.Index_Pulse) {
      Publish(ev, f.Read_State, 0);
      return;
    }
    restart = 0;
    f.Read_State = FDC_Read_Search_IAM;
    Clear_Decoder_Counters(f);
  } else if (f.Index_Pulse && !f.Transfer) {
    To_Search_ID(f);
  }

  switch (f.Read_State) {
    case FDC_Read_Search_IAM:
      // FM: after a zero, the first non-zero byte must be FC. The ID search follows either way,
      // and a wrong byte is only reported.
      if (fm) {
        if (b == 0) {
          f.Zero_Seen = 1;
        } else if (f.Zero_Seen) {
          if (b != 0xFC) {
            ev.End_Code = FDC_End_IAM_Error;
            if (f.Phase == 2) Console_Line(" - IAM ERROR ", 1);
          } else {
            f.Index_Mark_Found = 1;
          }
          To_Search_ID(f);
        }
      } else if (!f.Sync_Found) {
        if (b == 0) {
          f.Zero_Seen = 1;
        } else if (f.Zero_Seen) {
          f.Sync_Found = 1;
          f.Field_Index = 1;
        }
      } else if (++f.Field_Index >= 4) {
        f.Index_Mark_Found = 1;
        To_Search_ID(f);
      }
      Publish(ev, FDC_Read_Search_IAM, f.Field_Index);
      return;

    case FDC_Read_Search_IDAM: {
      // The mark needs an unbroken run of zeros before it, 12 in MFM or 6 in FM; the count stops
      // at that need, so a longer run also qualifies. Example in MFM: 12 zeros followed by A1, A1,
      // A1 and FE enter the ID with the CRC over those four mark bytes.
      const uint8_t zeros_needed = fm ? 6 : 12;
      if (f.Sync_Found) {  // MFM only: inside A1 A1 A1 FE
        static const uint8_t idam[4] = {0xA1, 0xA1, 0xA1, 0xFE};
        if (b == idam[f.Field_Index & 3]) {
          Crc(f, b);
          if (++f.Field_Index == 4) {
            f.ID_Mark_Found = 1;
            f.Read_State = FDC_Read_Sector_ID;
            f.Field_Index = 0;
            f.Sync_Found = 0;
          }
        } else {
          f.Sync_Found = 0;
          f.Field_Index = 0;
          // A zero that breaks the mark counts as the first of a new run.
          f.Mark_Counter = b == 0 ? 1 : 0;
        }
      } else if (b == 0) {
        if (f.Mark_Counter < zeros_needed) ++f.Mark_Counter;
      } else if (f.Mark_Counter == zeros_needed && b == (fm ? 0xFE : 0xA1)) {
        f.CRC = 0xFFFF;
        Crc(f, b);
        if (fm) {
          f.ID_Mark_Found = 1;
          f.Read_State = FDC_Read_Sector_ID;
          f.Field_Index = 0;
        } else {
          f.Sync_Found = 1;
          f.Field_Index = 1;
        }
      } else {
        // Any other byte breaks the run of zeros.
        f.Mark_Counter = 0;
      }
      Publish(ev, FDC_Read_Search_IDAM, f.Mark_Counter);
      return;
    }

    case FDC_Read_Sector_ID:
      Read_ID_Field(f, b, ev);
      return;

    case FDC_Read_Search_Data_AM:
      // FM has no sync byte. Counting the first zero after the ID as 1, the seventh byte is taken
      // as the mark whatever came before it, so a stray zero early in the gap moves where the mark
      // is expected.
      if (fm) {
        if (f.Mark_Counter == 0) {
          if (b == 0) f.Mark_Counter = 1;
        } else if (++f.Mark_Counter == 7) {
          f.CRC = 0xFFFF;
          Crc(f, b);
          Data_Mark(f, b, ev);
          return;
        }
        Publish(ev, FDC_Read_Search_Data_AM, f.Mark_Counter);
        return;
      }
      if (f.Sync_Found) {
        ++f.Mark_Counter;
        Crc(f, b);
        // The A1 that began the sync is byte 1, so the fourth byte is the mark: A1 A1 A1 FB
        // reaches Data_Mark with all four bytes in the CRC.
        if (++f.Field_Index >= 4) {
          Data_Mark(f, b, ev);
          return;
        }
      } else if (f.Mark_Counter == 0) {
        if (b == 0) f.Mark_Counter = 1;
      } else {
        // Counting the first zero as 1, bytes 8 to 12 carry the weak flag, offset and length
        // (capped at 10), so an A1 there is never taken as the start of the mark; an A1 anywhere
        // else starts the sync.
        ++f.Mark_Counter;
        switch (f.Mark_Counter) {
          case 8: f.Weak_Flag = b != 0 ? 1 : 0; break;
          case 9: f.Weak_Offset = static_cast<uint16_t>(b << 8); break;
          case 10: f.Weak_Offset = static_cast<uint16_t>(f.Weak_Offset | b); break;
          case 11: f.Weak_Length = static_cast<uint16_t>(b << 8); break;
          case 12:
            f.Weak_Length = static_cast<uint16_t>(f.Weak_Length | b);
            if (f.Weak_Length > 10) f.Weak_Length = 10;
            break;
          default:
            if (b == 0xA1) {
              f.CRC = 0xFFFF;
              Crc(f, b);
              f.Sync_Found = 1;
              f.Field_Index = 1;
            }
            break;
        }
      }
      Publish(ev, FDC_Read_Search_Data_AM, f.Mark_Counter);
      return;

    default:  // data field and the gap after it
      if (f.Read_State > FDC_Read_Gap3) To_Search_ID(f);
      Read_Data_Field(f, b, p, ev);
      return;
  }
}

// ---- Format encoder --------------------------------------------------------------------

struct FormatLayout {
  // MFM uses 4E for every gap; FM uses FF for its gaps but 4E for GAP 4B.
  uint8_t gap_byte;
  uint8_t gap4b_byte;
  uint16_t gap4a, sync, gap1, gap2;
  uint8_t mark_length;  // bytes of an address mark (A1 A1 A1 xx or a single byte)
  uint16_t id_length;   // bytes of the ID state
};
// In MFM the 10-byte ID state holds four mark bytes, C, H, R, N and two CRC bytes; FM's ID field
// is only 7 bytes, laid in a state of the same 10 bytes.
constexpr FormatLayout Layout_MFM{0x4E, 0x4E, 80, 12, 50, 22, 4, 10};
constexpr FormatLayout Layout_FM{0xFF, 0x4E, 40, 6, 26, 11, 1, 10};

// The data field is 128 << N bytes plus two CRC bytes, so N 2 gives 514. GAP 3 is GPL bytes,
// possibly 0, and GAP 4B never ends, so a format stops only at the index.
uint32_t Format_State_Length(const FDCState& f, const FormatLayout& L, uint8_t state) {
  switch (state) {
    case FDC_Write_Gap_4A: return L.gap4a;
    case FDC_Write_Sync_1: case FDC_Write_Sync_2: case FDC_Write_Sync_3: return L.sync;
    case FDC_Write_IAM: case FDC_Write_DAM: return L.mark_length;
    case FDC_Write_Gap_1: return L.gap1;
    case FDC_Write_IDAM: return L.id_length;
    case FDC_Write_Gap_2: return L.gap2;
    case FDC_Write_Data_Field: return (128u << (f.N > 8 ? 8 : f.N)) + 2u;
    case FDC_Write_Gap_3: return f.GPL;
    default: return 0xFFFFFFFFu;  // GAP 4B runs to the index
  }
}

// Every other state moves to the next Write_State value, so the enum's order is the order of the
// fields on the track.
void Format_Next_State(FDCState& f) {
  switch (f.Write_State) {
    case FDC_Write_Gap_1:
      // SC 0 formats no sector and goes straight to GAP 4B.
      f.Write_State = f.SC != 0 ? FDC_Write_Sync_2 : FDC_Write_Gap_4B;
      break;
    case FDC_Write_Gap_3:
      // Counts each sector after its GAP 3, so SC 9 lays nine sectors and then GAP 4B.
      if (f.Sectors_Formatted < 255) ++f.Sectors_Formatted;
      f.Write_State = f.Sectors_Formatted < f.SC ? FDC_Write_Sync_2 : FDC_Write_Gap_4B;
      break;
    case FDC_Write_Gap_4B:
      break;
    default:
      ++f.Write_State;
      break;
  }
  f.Write_Index = 0;
}

// Keeps bits 0 to 3 and sets RQM, EXM and CB with DIO at 0, so the processor sends a byte;
// Data_Received stays clear until Data_Write stores that byte.
inline void Ask_Byte(FDCState& f) {
  f.MSR = static_cast<uint8_t>((f.MSR & 0x0F) | 0xB0);
  f.Data_Received = 0;
}

// The byte the format lays down now.
uint8_t Format_Byte(FDCState& f, const FormatLayout& L, bool fm) {
  while (f.Write_Index >= Format_State_Length(f, L, f.Write_State)) Format_Next_State(f);
  // The loop above skips states of length 0, such as GAP 3 with GPL 0; it always ends because GAP
  // 4B has no length limit.
  const uint16_t i = f.Write_Index++;
  const uint8_t ml = L.mark_length;
  switch (f.Write_State) {
    case FDC_Write_Gap_4A: case FDC_Write_Gap_1: case FDC_Write_Gap_2: case FDC_Write_Gap_3:
      return L.gap_byte;
    case FDC_Write_Gap_4B:
      return L.gap4b_byte;
    case FDC_Write_Sync_1:
      return 0x00;
    case FDC_Write_Sync_2:
      // Sync_2 and Sync_3 preset the CRC, so the ID and data CRCs start with their marks.
      if (i == 0) f.CRC = 0xFFFF;
      if (fm && i == 0) Ask_Byte(f);  // FM has no A1 run: ask for C during the sync
      return 0x00;
    case FDC_Write_Sync_3:
      if (i == 0) f.CRC = 0xFFFF;
      return 0x00;
    case FDC_Write_IAM:
      // MFM writes C2 C2 C2 FC; FM writes a single FC.
      return (fm || i == 3) ? 0xFC : 0xC2;
    case FDC_Write_IDAM: {
      uint8_t b;
      if (i < ml) {  // the mark; C is taken with its last byte
        b = (i == ml - 1) ? 0xFE : 0xA1;
        // With ml 4, MFM asks for C at mark byte 2; at the FE byte C is latched and H is asked
        // for. Each sector's C, H, R and N thus arrive one byte ahead of where they are laid.
        if (!fm && i == ml - 2) Ask_Byte(f);
        if (i == ml - 1) {
          f.ID_C = f.Data_From_CPU;
          Ask_Byte(f);
        }
      } else if (i < ml + 4u) {
        // C, H, R, N; each next one arrives from the processor while this one goes down.
        const uint16_t k = i - ml;
        b = k == 0 ? f.ID_C : k == 1 ? f.ID_H : k == 2 ? f.ID_R : f.ID_N;
        if (k == 0) f.ID_H = f.Data_From_CPU;
        if (k == 1) f.ID_R = f.Data_From_CPU;
        if (k == 2) f.ID_N = f.Data_From_CPU;
        // Asks only for R and N here; N is latched at k 2 and laid at k 3, so the processor
        // supplies four bytes per sector.
        if (k < 2) Ask_Byte(f);
      } else if (i == ml + 4u) {
        // The ID CRC bytes are written out without being fed back into the CRC.
        return static_cast<uint8_t>(f.CRC >> 8);
      } else if (i == ml + 5u) {
        return static_cast<uint8_t>(f.CRC & 0xFF);
      } else {
        // The FM ID state lasts three byte times longer than its field. Leaving the old
        // bytes there could leave a stray zero that throws the data-mark count off and
        // makes the new sector unreadable, so they become gap.
        return L.gap_byte;
      }
      Crc(f, b);
      return b;
    }
    case FDC_Write_DAM: {
      // MFM writes A1 A1 A1 FB and FM a single FB; a later Write Deleted Data replaces this mark
      // with F8.
      const uint8_t b = (fm || i == ml - 1) ? 0xFB : 0xA1;
      Crc(f, b);
      return b;
    }
    case FDC_Write_Data_Field: {
      const uint32_t size = 128u << (f.N > 8 ? 8 : f.N);
      // Every data byte is the filler D, followed by the two CRC bytes.
      if (i < size) {
        Crc(f, f.D);
        return f.D;
      }
      return i == size ? static_cast<uint8_t>(f.CRC >> 8) : static_cast<uint8_t>(f.CRC & 0xFF);
    }
    default:
      return L.gap4b_byte;
  }
}

void Write_Byte(FDCState& f, uint32_t& restart, FDCByteEvent& ev, bool fm) {
  uint8_t old = 0;
  uint8_t* p = Turn_Disk(f, old);
  ev.Event = 1;
  ev.Pointer = p;
  ev.Byte = old;
  ev.End_Code = 0;
  // Stage 0 waits, with Restart_Write set, for the index pulse. Stage 1 formats from GAP 4A, and
  // the next index pulse in stage 1 sets stage 2 (one full turn written), which Exec_Format takes
  // as the end. In any other stage nothing is written.
  if (restart) {
    if (!f.Index_Pulse) {
      ev.Stage = 0;
      ev.State = FDC_Write_No_Command;
      return;
    }
    restart = 0;
    ev.Stage = 1;
    f.Write_State = FDC_Write_Gap_4A;
    f.Write_Index = 0;
    f.Sectors_Formatted = 0;
  } else if (ev.Stage == 1 && f.Index_Pulse) {
    ev.Stage = 2;
    f.Write_State = FDC_Write_No_Command;
    ev.State = FDC_Write_No_Command;
    return;
  } else if (ev.Stage != 1) {
    return;
  }
  // Example in MFM with 9 sectors, N 2 and GPL 82: 80 + 12 + 4 + 50 = 146 bytes come before the
  // first sector and 12 + 10 + 22 + 12 + 4 + 514 + 82 = 656 per sector, 6,050 in all, and GAP 4B
  // fills the rest up to the index.
  const uint8_t b = Format_Byte(f, fm ? Layout_FM : Layout_MFM, fm);
  // A head beyond the store has no pointer, so the format turns without writing anything.
  if (p != nullptr) *p = b;
  ev.Byte = b;
  ev.State = f.Write_State;
  ev.Index = f.Write_Index;
}

// ---- Execution of the commands ---------------------------------------------------------

uint8_t Drive_Checks(FDCState& f, bool writing) {
  const uint8_t d = Sel(f);
  uint8_t code = 0;
  if (f.Seek_Active[d] && !f.Seek_Unit_2_3) code = FDC_End_Drive_Seeking;
  if (!f.Ready[d]) code = FDC_End_Not_Ready;
  if (writing && Disk_Geometry.Drive_Write_Protected[d]) code = FDC_End_Write_Protected;
  if (f.Motor == 0 && f.Spin_Counter == 0) code = FDC_End_Disk_Stopped;
  return code;
}

// Only R moves on; head changes and the EOT test are left to Exec_Sector, and the scan results
// start at 1 again for the next sector.
void Next_Sector(FDCState& f) {
  ++f.R;
  f.Sector_Found = 0;
  f.Transfer = 0;
  f.Index_Count = 0;
  f.Skip_Sector = 0;
  f.Deleted_Mark = 0;
  f.ID_Armed = 0;
  f.Overrun = 0;
  f.Scan_Equal = 1;
  f.Scan_Condition = 1;
}

// ID match, shared by every sector command. Returns an end code.
uint8_t Match_ID(FDCState& f, const FDCByteEvent& ev, bool diagnostic) {
  // The first ID byte arms the match, and the decoder's move to the data-mark search with index 0
  // means the whole ID has been read. Normal commands compare R, then C; H and N are never
  // compared. A diagnostic read takes the next ID whatever its R and fails only when the command's
  // C is FF and the ID's is not.
  if (ev.State == FDC_Read_Sector_ID && ev.Index == 0) {
    // A new ID while the wanted sector's data mark never came: it has none.
    if (f.Sector_Found && !f.Transfer) return FDC_End_Missing_Data_Mark;
    f.ID_Armed = 1;
    return 0;
  }
  if (ev.State == FDC_Read_Search_Data_AM && ev.Index == 0 && f.ID_Armed && !f.Sector_Found) {
    f.ID_Armed = 0;
    if (!diagnostic && f.ID_R != f.R) return 0;
    f.Sector_Found = 1;
    if (diagnostic) {
      if (f.C == 0xFF && f.ID_C != 0xFF) return FDC_End_Wrong_Cylinder;
      return 0;
    }
    if (f.ID_C != f.C) return FDC_End_Wrong_Cylinder;
  }
  return 0;
}

// Two index pulses without the sector end the search. With MT set on head 0, the search first
// moves to head 1 for two more pulses before ending with No Data.
uint8_t Count_Index_Without_Sector(FDCState& f, const char* line) {
  if (!f.Index_Pulse || f.Sector_Found) return 0;
  if (++f.Index_Count < 2) return 0;
  if (f.MT && f.H == 0) {
    f.H = 1;
    f.HD = 1;
    f.Index_Count = 0;
    return 0;
  }
  Console_Line(line, 1);
  return FDC_End_No_Data;
}

// Runs on every tick of a sector command's execution, but decoder events arrive only on byte
// ticks. Each step runs only while no end code has been chosen, and the first code found ends the
// command.
void Exec_Sector(FDCState& f) {
  const uint8_t cmd = f.Command;
  const bool diagnostic = cmd == FDC_Cmd_Read_Diagnostic;
  const bool scan = Is_Scan(cmd);
  const bool writing = Is_Sector_Write(cmd);
  FDCByteEvent& ev = f.Read_Event;

  // Read Data and Read Deleted Data start with this delay; when it runs out, DIO and EXM go on.
  if (f.Command_Delay != 0 && --f.Command_Delay == 0) f.MSR |= 0x60;

  uint8_t code = Drive_Checks(f, writing);
  // Decoder errors before the wanted sector is matched belong to other sectors and are ignored. A
  // diagnostic read also ignores IAM and data CRC errors, keeping only DE and DD for the result.
  if (code == 0 && ev.Event) {
    uint8_t decoded = ev.End_Code;
    if (!f.Sector_Found && (decoded == FDC_End_IAM_Error || decoded == FDC_End_Data_CRC ||
                            decoded == FDC_End_Missing_Data_Mark)) {
      decoded = 0;  // about a sector that is not ours
    }
    if (diagnostic && (decoded == FDC_End_IAM_Error || decoded == FDC_End_Data_CRC)) {
      if (decoded == FDC_End_Data_CRC) {
        f.ST1_DE = 1;
        f.ST2_DD = 1;
      }
      decoded = 0;
    }
    code = decoded;
  }
  // A diagnostic read matches nothing until it has seen an index pulse, so it starts with the
  // first sector after the index.
  if (code == 0 && ev.Event && diagnostic && !f.Diagnostic_Armed) {
    if (f.Index_Pulse) f.Diagnostic_Armed = 1;
    if (!f.Diagnostic_Armed) return;
  }
  if (code == 0 && ev.Event) {
    if (diagnostic) f.MSR |= 0x60;
    code = Match_ID(f, ev, diagnostic);
  }
  if (code == 0 && ev.Event && f.Sector_Found &&
      ev.State == FDC_Read_Data) {
    const uint16_t i = ev.Index;
    const uint8_t d = Sel(f);
    // Index 0 is the data mark itself. With SK, a mark of the other kind only stops the data being
    // handed out; the sector still runs to its end.
    if (i == 0) {
      f.Transfer = 1;
      f.Overrun = 0;
      f.MSR |= 0x20;
      if (f.SK && cmd == FDC_Cmd_Read_Data && f.Deleted_Mark) f.Skip_Sector = 1;
      if (f.SK && cmd == FDC_Cmd_Read_Deleted_Data && !f.Deleted_Mark) f.Skip_Sector = 1;
      // A write replaces the mark under the head and restarts the data CRC from the three A1 bytes
      // (MFM only) and the new mark, as the format does.
      if (writing) {
        const uint8_t mark = cmd == FDC_Cmd_Write_Deleted_Data ? 0xF8 : 0xFB;
        if (ev.Pointer != nullptr) *ev.Pointer = mark;
        f.Deleted_Mark = mark == 0xF8 ? 1 : 0;
        f.CRC = 0xFFFF;
        if (f.MFM) {
          Crc(f, 0xA1);
          Crc(f, 0xA1);
          Crc(f, 0xA1);
        }
        Crc(f, mark);
      }
      if (scan) Ask_Byte(f);
    } else if (i <= f.Sector_Size) {
      // Bytes past Data_Length are written as zeros. A byte the processor did not supply in time
      // writes the old latched value and sets Overrun. The first data byte flags the track as
      // written with 0, where Exec_Format passes 1.
      if (writing) {
        uint8_t b = 0;
        if (i <= f.Data_Length) {
          if (!f.Data_Received) f.Overrun = 1;
          b = f.Data_From_CPU;
          f.Data_Received = 0;
          if (i < f.Data_Length) f.MSR = static_cast<uint8_t>((f.MSR & 0x0F) | 0xB0);
        }
        if (ev.Pointer != nullptr) *ev.Pointer = b;
        Crc(f, b);
        if (i == 1) Disk_Mark_Track_Written(d, f.Side_Used[d], f.Current_Track[d], 0);
      } else if (i <= f.Data_Length && !f.Skip_Sector) {
        // Each disk byte is compared with the processor's byte. Example: Scan Low Or Equal with
        // disk 0x41 and processor 0x40 clears Scan_Condition, and any difference at all clears
        // Scan_Equal.
        if (scan) {
          if (!f.Data_Received) f.Overrun = 1;
          const uint8_t disk = ev.Byte, cpu = f.Data_From_CPU;
          if (disk != cpu) f.Scan_Equal = 0;
          if (cmd == FDC_Cmd_Scan_Low_Or_Equal && disk > cpu) f.Scan_Condition = 0;
          if (cmd == FDC_Cmd_Scan_High_Or_Equal && disk < cpu) f.Scan_Condition = 0;
          // After the last compared byte only EXM and CB stay on, so no further byte is asked for.
          if (i < f.Data_Length) Ask_Byte(f);
          else f.MSR = static_cast<uint8_t>((f.MSR & 0x0F) | 0x30);
        } else {
          // A byte still waiting when the next one comes means the processor fell behind; the new
          // byte replaces it and the end reports Overrun.
          if (f.Data_Waiting) f.Overrun = 1;
          f.Data_To_CPU = ev.Byte;
          f.Data_Waiting = 1;
          // RQM, DIO, EXM and CB all on: a byte is ready to read.
          f.MSR |= 0xF0;
          ++f.Bytes_Handed_Out;
        }
      }
    } else if (i == f.Sector_Size + 2u) {
      // End of the sector, its CRC checked.
      const bool last = diagnostic ? false : (scan ? f.ID_R == f.EOT : f.ID_R >= f.EOT);
      // A scan is last only at R equal to EOT, reads and writes at R of EOT or more, and a
      // diagnostic read never here. Read Data ends on a deleted mark even with SK, the code
      // telling whether that sector was the last.
      if (cmd == FDC_Cmd_Read_Data && f.Deleted_Mark) {
        code = last ? FDC_End_Control_Mark_Last : FDC_End_Control_Mark;
      } else if (f.Overrun) {
        if (last) f.ST1_EN = 1;
        code = FDC_End_Overrun;
      } else if (diagnostic) {
        // A diagnostic read counts EOT down instead and ends when its low six bits reach 0: EOT 9
        // reads nine sectors.
        f.EOT = static_cast<uint8_t>(f.EOT - 1);
        if ((f.EOT & 0x3F) == 0) {
          code = FDC_End_End_Of_Cylinder;
        } else {
          Next_Sector(f);
        }
      } else if (scan) {
        // A scan stops at a sector whose bytes all matched, with SH. For the two ordered scans, a
        // sector failing the comparison also stops it, with SN; otherwise it goes on to EOT.
        if (f.Scan_Equal) {
          f.ST2_SH = 1;
          code = FDC_End_Scan;
        } else if (cmd != FDC_Cmd_Scan_Equal && !f.Scan_Condition) {
          f.ST2_SN = 1;
          code = FDC_End_Scan;
        } else if (last) {
          code = FDC_End_End_Of_Cylinder;
        } else {
          Next_Sector(f);
        }
      } else if (last) {
        code = FDC_End_End_Of_Cylinder;
      } else {
        Next_Sector(f);
        // A write asks at once for the first byte of the next sector.
        if (writing) Ask_Byte(f);
      }
    }
  }
  // Runs on every decoded byte that did not end the command, so index pulses are counted for the
  // whole search.
  if (code == 0 && ev.Event) {
    const char* line = writing ? " >> FDC - EXEC INSTRUCTION WRITE DATA - Sector not found. Interruption."
                               : " >> FDC - EXEC INSTRUCTION READ DATA - Sector not found. Interruption.";
    code = Count_Index_Without_Sector(f, line);
  }
  if (code != 0) End_Command(f, code);
}

// The checks here leave out the stopped-disk test that the sector commands make.
void Exec_Read_ID(FDCState& f) {
  FDCByteEvent& ev = f.Read_Event;
  const uint8_t d = Sel(f);
  uint8_t code = 0;
  if (f.Seek_Active[d] && !f.Seek_Unit_2_3) code = FDC_End_Drive_Seeking;
  if (!f.Ready[d]) code = FDC_End_Not_Ready;
  // An ID CRC error reported by the decoder ends Read ID at once with No Data.
  if (code == 0 && ev.Event && ev.End_Code == FDC_End_No_Data) code = FDC_End_No_Data;
  if (code != 0) {
    End_Command(f, code);
    return;
  }
  // DIO and EXM come on once Read_ID_Delay has run out, unless an ID was already found.
  if (!f.Read_ID_Found && (f.MSR & 0x20) == 0) {
    if (f.Read_ID_Delay > 0) --f.Read_ID_Delay;
    if (f.Read_ID_Delay == 0) f.MSR |= 0x60;
  }
  if (ev.Event && !f.Read_ID_Found) {
    if (ev.State == FDC_Read_Sector_ID && ev.Index == 0) {
      f.Read_ID_Found = 1;
    } else if (f.Index_Pulse && ++f.Index_Count >= 2) {
      Console_Line(" >> FDC - EXEC INSTRUCTION READ_ID - Sector not found. Interruption.", 0);
      End_Command(f, FDC_End_No_Data);
      return;
    }
  }
  // The decoder reaches the data-mark search once the ID and its CRC are through. EXM and DIO then
  // go off, and the result follows FDC_Read_ID_End_Ticks ticks later, with C and H from the ID
  // read.
  if (f.Read_ID_Found && f.Read_State == FDC_Read_Search_Data_AM) {
    f.MSR &= 0x9F;
    if (++f.Read_ID_Ticks >= FDC_Read_ID_End_Ticks) {
      End_Normal(f, f.ID_C);
      f.Result_H = f.ID_H;
    }
  }
}

void Exec_Format(FDCState& f) {
  const uint8_t d = Sel(f);
  uint8_t code = 0;
  if (f.Seek_Active[d] && !f.Seek_Unit_2_3) code = FDC_End_Drive_Seeking;
  if (!f.Ready[d]) code = FDC_End_Not_Ready;
  // Checked last, so write protection outranks a running seek or a drive that is not ready; there
  // is no stopped-disk test here.
  if (Disk_Geometry.Drive_Write_Protected[d]) code = FDC_End_Write_Protected;
  if (code != 0) {
    f.Write_Event.Stage = 0;
    End_Command(f, code);
    return;
  }
  // Stage 2 means one full turn has been formatted. The track is flagged as written with 1, and
  // the GPL and filler are kept in Disk_Dirty_Flags.
  if (f.Write_Event.Event && f.Write_Event.Stage == 2) {
    f.Write_Event.Stage = 0;
    Disk_Mark_Track_Written(d, f.Side_Used[d], f.Current_Track[d], 1);
    Disk_Dirty_Flags.FDC_Format_Gap3 = f.GPL;
    Disk_Dirty_Flags.FDC_Format_Filler = f.D;
    End_Normal(f, f.Current_Track[d]);
    f.Result_H = static_cast<uint8_t>(f.HD);  // a format names no H of its own
  }
}

// Counts down FDC_Sense_Drive_Delay ticks, then opens the result phase; ST3 is built only when the
// processor reads it, and no interrupt is raised.
void Exec_Sense_Drive(FDCState& f) {
  if (f.Command_Delay > 0) --f.Command_Delay;
  if (f.Command_Delay == 0) {
    f.MSR = static_cast<uint8_t>((f.MSR & 0x0F) | 0xD0);
    f.Phase = 3;
    f.Result_Index = 0;
    f.Last_Result = 0;
  }
}

}  // namespace

// ---- Public entry points ---------------------------------------------------------------

void FDC_Command_Table_Init() {
  // Every code starts as illegal; only the listed codes get a name and counts.
  for (auto& e : FDC_Command_Table) e = {"ILLEGAL INSTRUCTION", 0};
  FDC_Command_Table[2] = {"Read Diagnostic", 9 + 256 * 7};
  FDC_Command_Table[3] = {"Specify", 3};
  FDC_Command_Table[4] = {"Sens Drive Status", 2 + 256 * 1};
  FDC_Command_Table[5] = {"Write Data", 9 + 256 * 7};
  FDC_Command_Table[6] = {"Read Data", 9 + 256 * 7};
  FDC_Command_Table[7] = {"Recalibrate", 2};
  FDC_Command_Table[8] = {"Sens Interrupt Status", 1 + 256 * 2};
  FDC_Command_Table[9] = {"Write Deleted Data", 9 + 256 * 7};
  FDC_Command_Table[10] = {"Read ID", 2 + 256 * 7};
  FDC_Command_Table[12] = {"Read Deleted Data", 9 + 256 * 7};
  FDC_Command_Table[13] = {"Write ID", 6 + 256 * 7};
  FDC_Command_Table[15] = {"Seek", 3};
  FDC_Command_Table[16] = {"Version", 1 + 256 * 1};
  FDC_Command_Table[17] = {"Scan Equal", 9 + 256 * 7};
  FDC_Command_Table[25] = {"Scan Low or Equal", 9 + 256 * 7};
  FDC_Command_Table[29] = {"Scan High ot Equal", 9 + 256 * 7};
}

// Null links are replaced, so every pointer in Links stays valid.
void FDC_Connect(FDCState& fdc, const FDCBusLinks& links) {
  fdc.Links = links;
  Use_Idle_Links(fdc.Links);
}

// Resetting the whole state keeps the bus links. The controller comes up in MFM, ready for a
// command byte (MSR 0x80), with the disk at FDC_Reset_Position, both drives idle and the format
// values cleared.
void FDC_Reset(FDCState& fdc) {
  FDCBusLinks links = fdc.Links;
  fdc = FDCState{};
  Use_Idle_Links(links);
  fdc.Links = links;
  fdc.MF = 1;
  fdc.MFM = 1;
  fdc.MSR = 0x80;
  fdc.CRC = 0xFFFF;
  fdc.Position = FDC_Reset_Position;
  Disk_Set_FDC_State(0, Drive_State_Idle_Off);
  Disk_Set_FDC_State(1, Drive_State_Idle_Off);
  Disk_Dirty_Flags.FDC_Format_Gap3 = 0;
  Disk_Dirty_Flags.FDC_Format_Filler = 0;
}

// Identical to FDC_Reset.
void FDC_Hard_Reset(FDCState& fdc) { FDC_Reset(fdc); }

void FDC_Static_Init() {
  FDC_Command_Table_Init();
  FDC_Reset(FDC_Controller);
}

// Each flagged drive moves one track towards its target, up or down, every Step_Time ticks, and
// the first call only loads the countdown. Reaching the target raises the interrupt with the
// seek-done status that Sense Interrupt Status reports.
void FDC_Seek_Step(FDCState& f) {
  for (int d = 0; d < 2; ++d) {
    if (!f.Seek_Active[d]) continue;
    if (f.Current_Track[d] == f.Target_Track[d]) {
      f.Countdown_Running[d] = 0;
      f.Seek_Active[d] = 0;
      f.Seek_In_Progress = 0;
      f.Interrupt_Pending = 1;
      FDC_Set_End_Status(f, FDC_End_Seek_Done);
      continue;
    }
    if (!f.Countdown_Running[d]) {
      f.Step_Countdown[d] = Step_Time(f);
      f.Countdown_Running[d] = 1;
      continue;
    }
    if (f.Step_Countdown[d] > 0) --f.Step_Countdown[d];
    if (f.Step_Countdown[d] == 0) {
      if (f.Current_Track[d] <= f.Target_Track[d]) {
        ++f.Current_Track[d];
      } else {
        --f.Current_Track[d];
      }
      // Reloaded after every step, so each step time takes the R register's value at that moment.
      f.Step_Countdown[d] = Step_Time(f);
    }
  }
}

// These four entry points pass the recording mode to the shared decoder and encoder.
void FDC_Read_Byte_MFM(FDCState& fdc, uint32_t& restart, FDCByteEvent& ev) { Read_Byte(fdc, restart, ev, false); }
void FDC_Read_Byte_FM(FDCState& fdc, uint32_t& restart, FDCByteEvent& ev) { Read_Byte(fdc, restart, ev, true); }
void FDC_Write_Byte_MFM(FDCState& fdc, uint32_t& restart, FDCByteEvent& ev) { Write_Byte(fdc, restart, ev, false); }
void FDC_Write_Byte_FM(FDCState& fdc, uint32_t& restart, FDCByteEvent& ev) { Write_Byte(fdc, restart, ev, true); }

void FDC_Clock_Tick(FDCState& f, uint32_t bus_tick) {
  // Nothing runs while the drive interface is off, not even the spin counter.
  if (core::Drive_Interface_Active.load(std::memory_order_relaxed) == 0) return;
  if (bus_tick) {
    // Bus accesses are handled only on bus ticks, and a status read or motor write ends the tick
    // here.
    if (Bus_Access(f)) return;
    Update_Ready(f);
  }
  if (f.Recalibrate_In_Progress) Recalibrate_Step(f);
  if (f.Seek_In_Progress) FDC_Seek_Step(f);
  // The counter rises to FDC_Spin_Ceiling while the motor is on and falls back while it is off;
  // Update_Ready and Drive_Checks use it to keep the disk ready and turning for a while after the
  // motor stops.
  if (f.Motor) {
    if (f.Spin_Counter < FDC_Spin_Ceiling) ++f.Spin_Counter;
  } else if (f.Spin_Counter > 0) {
    --f.Spin_Counter;
  }
  // Cleared every tick, so the execution code sees Event set only on the tick a byte passed under
  // the head.
  f.Read_Event.Event = 0;
  f.Read_Event.End_Code = 0;
  f.Write_Event.Event = 0;
  f.Write_Event.End_Code = 0;
  if (f.Motor || f.Spin_Counter != 0) {
    const uint16_t byte_time = f.MFM ? FDC_Byte_Time_MFM : FDC_Byte_Time_FM;
    // One byte passes every FDC_Byte_Time_MFM or FDC_Byte_Time_FM ticks. Only a format (Write_Mode
    // 1) uses the encoder; sector writes go through the decoder, and Exec_Sector stores their
    // bytes at the event's pointer.
    if (++f.Byte_Clock >= byte_time) {
      f.Byte_Clock = 0;
      if (f.Write_Mode == 1) {
        if (f.MFM) FDC_Write_Byte_MFM(f, f.Restart_Write, f.Write_Event);
        else FDC_Write_Byte_FM(f, f.Restart_Write, f.Write_Event);
      } else if (f.MFM) {
        FDC_Read_Byte_MFM(f, f.Restart_Read, f.Read_Event);
      } else {
        FDC_Read_Byte_FM(f, f.Restart_Read, f.Read_Event);
      }
    }
  }
  // Runs after the byte step, so the execution sees this tick's event.
  if (f.Phase == 2) FDC_Execution_Phase(f, f.Command_Index);
}

// Always returns 1, and its second parameter is not used.
uint32_t FDC_Execution_Phase(FDCState& f, uint8_t) {
  switch (f.Command) {
    case FDC_Cmd_Read_Data: case FDC_Cmd_Read_Deleted_Data: case FDC_Cmd_Read_Diagnostic:
    case FDC_Cmd_Write_Data: case FDC_Cmd_Write_Deleted_Data:
    case FDC_Cmd_Scan_Equal: case FDC_Cmd_Scan_Low_Or_Equal: case FDC_Cmd_Scan_High_Or_Equal:
      Exec_Sector(f);
      break;
    case FDC_Cmd_Read_ID: Exec_Read_ID(f); break;
    case FDC_Cmd_Write_ID: Exec_Format(f); break;
    case FDC_Cmd_Sense_Drive_Status: Exec_Sense_Drive(f); break;
    default:
      // Nothing else runs an execution phase; a restored state that says otherwise
      // goes back to waiting for a command.
      f.Phase = 0;
      f.MSR = static_cast<uint8_t>((f.MSR & 0x0F) | 0x80);
      break;
  }
  return 1;
}

// ---- Command phase ---------------------------------------------------------------------

namespace {

// Used only for traces and the console; each command ends at the byte index its case in
// FDC_Command_Phase handles, whatever this count says.
uint8_t Command_Length(uint8_t cmd) {
  switch (cmd) {
    case FDC_Cmd_Specify: return 3;
    case FDC_Cmd_Sense_Drive_Status: return 2;
    case FDC_Cmd_Recalibrate: return 2;
    case FDC_Cmd_Sense_Interrupt_Status: return 1;
    case FDC_Cmd_Read_ID: return 2;
    case FDC_Cmd_Write_ID: return 6;
    case FDC_Cmd_Seek: return 3;
    default: return 9;
  }
}

const char* Command_Trace_Name(uint8_t cmd) {
  switch (cmd) {
    case 2: return "READ DIAGNOSTIC";
    case 3: return "SPECIFY";
    case 4: return "SENSE DRIVE STATUS";
    case 5: return "WRITE DATA";
    case 6: return "READ DATA";
    case 7: return "RECALIBRATE";
    case 8: return "SENSE INTERRUPT STATUS";
    case 9: return "WRITE DELETED DATA";
    case 10: return "READ ID";
    case 12: return "READ DELETED DATA";
    case 13: return "WRITE ID";
    case 15: return "SEEK";
    case 17: return "SCAN EQUAL";
    case 25: return "SCAN LOW OR EQUAL";
    case 29: return "SCAN HIGH OR EQUAL";
    default: return "INCONNUE";
  }
}

// Clears the status to IC 0 with every error flag off, so the flags set during the execution are
// the only ones in the result. Each caller then sets MSR and Write_Mode for its command.
void Start_Execution(FDCState& f) {
  FDC_Set_End_Status(f, 0);
  Clear_Search(f);
  f.ID_CRC_Error = 0;
  f.Bytes_Handed_Out = 0;
  f.Phase = 2;
  f.Command_Delay = 0;
  f.Result_Index = 0;
}

}  // namespace

void FDC_Command_Phase(FDCState& f, uint8_t b, uint8_t index) {
  const uint8_t cmd = f.Command;
  const bool console = Console_On();
  if (index == 0 && console) Core_Util_Console_Push(" >> -----------------------------------\r\n", 0);
  // An invalid code goes straight to a one-byte result phase; FDC_Result_Phase answers ST0 with IC
  // 2 and NR 0, which is 0x80 plus the head and unit bits.
  if (!Is_Valid_Command(cmd)) {
    if (console) Core_Util_Console_Push(" >> FDC - INSTRUCTION INCONNUE \r\n", 0);
    if (Trace_On()) {
      Trace_Line(" >> Invalid instruction - COMMAND : #" + Hex2(b));
      Trace_Line(" >> FDC - UNKNOW INSTRUCTION #" + Hex2(cmd));
    }
    f.MSR = static_cast<uint8_t>((f.MSR & 0x0F) | 0xD0);
    f.Interrupt_Pending = 1;
    f.Phase = 3;
    f.Result_Index = 0;
    f.Last_Result = 0;
    Clear_Search(f);
    return;
  }
  const uint8_t length = Command_Length(cmd);
  if (console && !Is_Sector_Read(cmd) && !Is_Sector_Write(cmd)) {
    Core_Util_Console_Push(std::string(" >> FDC - ACCES INSTRUCTION ") + Command_Trace_Name(cmd) + " " +
                               std::to_string(index + 1) + "/" + std::to_string(length) + "\r\n",
                           0);
  }
  if (Trace_On()) {
    Trace_Line(std::string(">> ") + Command_Trace_Name(cmd) + " - Sequence " + std::to_string(index + 1) + "/" +
               std::to_string(length) + "  - COMMAND : #" + Hex2(b));
  }

  if (index == 0) {
    // MF sets the recording mode for this command and for all decoding after it. Read ID and Write
    // ID take MT and SK as 0, and the writes take SK as 0.
    const bool carries_mf = Is_Sector_Command(cmd) || cmd == FDC_Cmd_Read_ID || cmd == FDC_Cmd_Write_ID;
    if (carries_mf) {
      f.MF = (b >> 6) & 1;
      f.MFM = f.MF;
      if (cmd == FDC_Cmd_Write_ID || cmd == FDC_Cmd_Read_ID) {
        f.MT = 0;
        f.SK = 0;
      } else {
        f.MT = (b >> 7) & 1;
        f.SK = Is_Sector_Write(cmd) ? 0 : (b >> 5) & 1;
      }
    }
    f.Bytes_Handed_Out = 0;
    // RQM and CB: the controller takes further command bytes.
    f.MSR = static_cast<uint8_t>((f.MSR & 0x0F) | 0x90);
    // Sense Interrupt Status has no further byte and goes straight to its results.
    if (cmd == FDC_Cmd_Sense_Interrupt_Status) {
      f.MSR = static_cast<uint8_t>((f.MSR & 0x0F) | 0xD0);
      f.Phase = 3;
      f.Result_Index = 0;
      f.Last_Result = 0;
    }
    return;
  }

  // Every other command's second byte selects head and unit; Drive takes only US0, so unit 2
  // drives 0.
  if (index == 1 && cmd != FDC_Cmd_Specify) {
    f.HD = (b >> 2) & 1;
    f.US1 = (b >> 1) & 1;
    f.US0 = b & 1;
    f.Drive = b & 1;
  }

  const uint8_t d = Sel(f);
  switch (cmd) {
    case FDC_Cmd_Specify:
      if (index == 1) {
        // SRT feeds Step_Time. Specify ends at its third byte with no result phase and a cleared
        // status.
        f.SRT = b >> 4;
        f.HUT = b & 15;
      } else if (index == 2) {
        f.HLT = b >> 1;
        f.ND = b & 1;
        f.DMA_Mode = f.ND ^ 1u;
        f.MSR = static_cast<uint8_t>((f.MSR & 0x0F) | 0x80);
        f.Phase = 0;
        FDC_Set_End_Status(f, 0);
      }
      return;

    case FDC_Cmd_Sense_Drive_Status:
      if (index == 1) {
        // Phase 2 begins with only CB set; Exec_Sense_Drive opens the results after
        // FDC_Sense_Drive_Delay ticks.
        Start_Execution(f);
        f.Command_Delay = FDC_Sense_Drive_Delay;
        // Busy, not ready for a byte, until the status is there.
        f.MSR = static_cast<uint8_t>((f.MSR & 0x0F) | 0x10);
      }
      return;

    case FDC_Cmd_Recalibrate:
      if (index == 1) {
        // Sets the unit's bit among MSR bits 0 to 3, which Sense Interrupt Status clears. The
        // command returns to phase 0 at once while the head steps in the background.
        f.MSR = static_cast<uint8_t>(f.MSR | (1u << (b & 3)));
        f.MSR = static_cast<uint8_t>((f.MSR & 0x0F) | 0x80);
        f.Phase = 0;
        f.Recalibrate_In_Progress = 1;
        f.Recalibrate_Active[d] = 1;
        f.Countdown_Running[d] = 0;
        f.Step_Count[d] = 0;
        FDC_Set_End_Status(f, 0);
      }
      return;

    case FDC_Cmd_Seek:
      if (index == 1) {
        // A seek issued to unit 2 or 3 is recorded so that the drive checks of the other commands
        // do not wait for it.
        f.Seek_Unit_2_3 = f.US1;
        f.MSR = static_cast<uint8_t>(f.MSR | (1u << (b & 3)));
      } else if (index == 2) {
        f.NCN = b;
        if (Trace_On()) Trace_Line(" >> FDC - INSTRUCTION SEEK - NEW TRACK : " + std::to_string(b));
        f.MSR = static_cast<uint8_t>((f.MSR & 0x0F) | 0x80);
        f.Phase = 0;
        f.Seek_In_Progress = 1;
        f.Seek_Active[d] = 1;
        f.Target_Track[d] = b;
        // Any pending interrupt is withdrawn until this seek completes.
        f.Interrupt_Pending = 0;
        FDC_Set_End_Status(f, 0);
      }
      return;

    case FDC_Cmd_Read_ID:
      if (index == 1) {
        Start_Execution(f);
        // RQM, DIO and EXM stay off until Read_ID_Delay runs out.
        f.MSR &= 0x1F;
        f.Read_ID_Delay = FDC_Read_ID_Delay;
        f.Write_Mode = 0;
        Disk_Set_FDC_State(d, Drive_State_Reading);
      }
      return;

    case FDC_Cmd_Write_ID:
      switch (index) {
        // The Write ID bytes are N, SC, GPL and the filler D. The fifth byte starts the format
        // with EXM on and RQM off, and the encoder waits for the index pulse (Restart_Write)
        // before it lays the first byte.
        case 2: f.N = b; break;
        case 3: f.SC = b; break;
        case 4: f.GPL = b; break;
        case 5:
          f.D = b;
          Start_Execution(f);
          f.MSR = static_cast<uint8_t>((f.MSR & 0x5F) | 0x20);
          f.Restart_Write = 1;
          f.Write_Event.Stage = 0;
          f.Write_Mode = 1;
          f.Write_State = FDC_Write_No_Command;
          Disk_Set_FDC_State(d, Drive_State_Writing);
          break;
        default: break;
      }
      return;

    default:  // the sector commands
      switch (index) {
        case 2: f.C = b; break;
        case 3: f.H = b; break;
        case 4: f.R = b; break;
        case 5: f.N = b; break;
        case 6: f.EOT = b; break;
        case 7: f.GPL = b; break;
        case 8: {
          f.DTL = b;
          // N above 8 gives 32,768 bytes. With N 0, a DTL other than FF limits the bytes handed
          // over to DTL & 0x7F. Example: N 0 and DTL 0x40 hand 64 of the 128 bytes to the
          // processor, and the field is still walked to its CRC.
          f.Sector_Size = static_cast<uint16_t>(f.N > 8 ? 32768u : (128u << f.N));
          f.Data_Length = f.Sector_Size;
          if (f.N == 0 && f.DTL != 0xFF) f.Data_Length = f.DTL & 0x7F;
          // A diagnostic read with N 0 and DTL FF hands over 80 bytes.
          if (cmd == FDC_Cmd_Read_Diagnostic && f.N == 0 && f.DTL == 0xFF) f.Data_Length = 80;
          Start_Execution(f);
          f.Scan_Equal = 1;
          f.Scan_Condition = 1;
          if (cmd == FDC_Cmd_Read_Data || cmd == FDC_Cmd_Read_Deleted_Data) {
            // The reads clear RQM and EXM and wait out FDC_Read_Start_Delay in Exec_Sector.
            f.MSR &= 0x5F;
            f.Write_Mode = 0;
            f.Command_Delay = FDC_Read_Start_Delay;
            Disk_Set_FDC_State(d, Drive_State_Reading);
          } else if (Is_Sector_Write(cmd)) {
            // Writes keep DIO off and set RQM and EXM, so the first byte can arrive before the
            // sector is found; Write_Mode 2 makes Data_Write store it.
            f.MSR = static_cast<uint8_t>((f.MSR & 0x1F) | 0xA0);
            f.Write_Mode = 2;
            f.Data_Received = 0;
            Disk_Set_FDC_State(d, Drive_State_Writing);
          } else if (cmd == FDC_Cmd_Read_Diagnostic) {
            // The diagnostic read turns DIO and EXM on only after its first index pulse.
            f.MSR &= 0x7F;
            f.Write_Mode = 0;
            Disk_Set_FDC_State(d, Drive_State_Reading);
          } else {  // scans
            // Scans take processor bytes as writes do (Write_Mode 2), but ask for the first one
            // only at the data mark.
            f.MSR = static_cast<uint8_t>((f.MSR & 0x1F) | 0x20);
            f.Write_Mode = 2;
            f.Data_Received = 0;
            Disk_Set_FDC_State(d, Drive_State_Reading);
          }
          break;
        }
        default: break;
      }
      return;
  }
}

// ---- Result phase and status registers -------------------------------------------------

void FDC_Update_ST0(FDCState& f) {
  // Example: IC 1 with HD 1 and US0 1 gives 0x40 | 0x04 | 0x01 = 0x45.
  f.ST0 = static_cast<uint8_t>(((f.IC & 3u) << 6) | (f.ST0_SE ? 0x20 : 0) | (f.ST0_EC ? 0x10 : 0) |
                               (f.ST0_NR ? 0x08 : 0) | (f.ST0_HD ? 0x04 : 0) | (f.ST0_US1 ? 0x02 : 0) |
                               (f.ST0_US0 ? 0x01 : 0));
}

// Both registers are rebuilt from their flag fields, overwriting any value FDC_Write_Register put
// there.
void FDC_Update_ST1_ST2(FDCState& f) {
  f.ST1 = static_cast<uint8_t>((f.ST1_EN ? 0x80 : 0) | (f.ST1_B6 ? 0x40 : 0) | (f.ST1_DE ? 0x20 : 0) |
                               (f.ST1_OR ? 0x10 : 0) | (f.ST1_B3 ? 0x08 : 0) | (f.ST1_ND ? 0x04 : 0) |
                               (f.ST1_NW ? 0x02 : 0) | (f.ST1_MA ? 0x01 : 0));
  f.ST2 = static_cast<uint8_t>((f.ST2_B7 ? 0x80 : 0) | (f.ST2_CM ? 0x40 : 0) | (f.ST2_DD ? 0x20 : 0) |
                               (f.ST2_WC ? 0x10 : 0) | (f.ST2_SH ? 0x08 : 0) | (f.ST2_SN ? 0x04 : 0) |
                               (f.ST2_BC ? 0x02 : 0) | (f.ST2_MD ? 0x01 : 0));
}

// Clears the status at a command's start (code 0) and gives Seek and Recalibrate their ST0.
// Example: a finished seek on drive 0, head 0, ready gives ST0 0x20, and a drive that is not ready
// adds 0x08. A failed recalibrate sets IC 1, SE and EC, which is 0x70.
void FDC_Set_End_Status(FDCState& f, uint8_t code) {
  switch (code) {
    case FDC_End_Seek_Done: f.IC = 0; break;
    case FDC_End_Recalibrate_Failed: f.IC = 1; break;
    case FDC_End_Invalid: f.IC = 2; break;
    default: f.IC = 0; break;
  }
  f.ST0_HD = f.HD;
  f.ST0_US1 = f.US1;
  f.ST0_US0 = f.US0;
  f.ST0_NR = f.Ready[Sel(f)] ? 0 : 1;
  f.ST0_SE = (code == FDC_End_Seek_Done || code == FDC_End_Recalibrate_Failed) ? 1 : 0;
  f.ST0_EC = code == FDC_End_Recalibrate_Failed ? 1 : 0;
  FDC_Update_ST0(f);
  f.ST1_EN = f.ST1_B6 = f.ST1_DE = f.ST1_OR = f.ST1_B3 = f.ST1_ND = f.ST1_NW = f.ST1_MA = 0;
  f.ST2_B7 = f.ST2_CM = f.ST2_DD = f.ST2_WC = f.ST2_SH = f.ST2_SN = f.ST2_BC = f.ST2_MD = 0;
  f.ST1 = 0;
  f.ST2 = 0;
}

namespace {

// WP is reported only for a ready drive, and TS and FT are always 0.
void Compose_ST3(FDCState& f) {
  const uint8_t d = Sel(f);
  f.ST3_US0 = f.US0;
  f.ST3_US1 = f.US1;
  f.ST3_HD = f.HD;
  f.ST3_T0 = f.Current_Track[d] == 0 ? 1 : 0;
  f.ST3_RY = f.Ready[d] ? 1 : 0;
  f.ST3_WP = (f.Ready[d] && Disk_Geometry.Drive_Write_Protected[d]) ? 1 : 0;
  f.ST3_TS = 0;
  f.ST3_FT = 0;
  f.ST3 = static_cast<uint8_t>((f.ST3_WP ? 0x40 : 0) | (f.ST3_RY ? 0x20 : 0) | (f.ST3_T0 ? 0x10 : 0) |
                               (f.ST3_HD ? 0x04 : 0) | (f.ST3_US1 ? 0x02 : 0) | (f.ST3_US0 ? 0x01 : 0));
}

void Trace_Result(uint8_t index, uint8_t count, uint8_t value, const char* name) {
  Trace_Line(std::string(name) + " " + std::to_string(index + 1) + "/" + std::to_string(count) + "  - RESULT : #" +
             Hex2(value));
}

}  // namespace

uint8_t FDC_Result_Phase(FDCState& f, uint8_t i) {
  const uint8_t cmd = f.Command;
  uint8_t value = 0;
  const bool trace = Trace_On();
  // An invalid command's only result is ST0 with NR forced to 0.
  if (!Is_Valid_Command(cmd)) {
    FDC_Set_End_Status(f, FDC_End_Invalid);
    f.ST0_NR = 0;
    FDC_Update_ST0(f);
    f.Last_Result = 1;
    if (trace) Trace_Result(0, 1, f.ST0, " >> Registre_ST0");
    return f.ST0;
  }
  switch (cmd) {
    case FDC_Cmd_Sense_Drive_Status:
      Compose_ST3(f);
      f.Last_Result = 1;
      if (trace) Trace_Result(0, 1, f.ST3, " >> Registre ST3");
      return f.ST3;

    case FDC_Cmd_Sense_Interrupt_Status:
      if (i == 0) {
        // With an interrupt pending, the unit's MSR bit is cleared and ST0 keeps the status the
        // seek or command end left; with none pending, ST0 reads IC 2. Example: after a seek of
        // drive 0 to track 5 on head 0 with the drive ready, the results are 0x20 and then 5.
        if (f.Interrupt_Pending) {
          f.MSR = static_cast<uint8_t>(f.MSR & ~(1u << Unit(f)));
        } else {
          FDC_Set_End_Status(f, FDC_End_Invalid);
        }
        f.ST0_NR = f.Ready[Sel(f)] ? 0 : 1;
        f.Interrupt_Pending = 0;
        FDC_Update_ST0(f);
        if (trace) Trace_Result(0, 2, f.ST0, " >> Registre_ST0");
        return f.ST0;
      }
      // Units 2 and 3 do not exist; their cylinder is that of the drive they alias.
      value = f.IC == 2 ? 0 : f.Current_Track[Unit(f) & 1];
      f.Last_Result = 1;
      if (trace) Trace_Result(1, 2, value, " >> Piste Lue");
      return value;

    case FDC_Cmd_Specify: case FDC_Cmd_Recalibrate: case FDC_Cmd_Seek:
      f.Last_Result = 1;  // no result phase: only a debugger gets here
      return f.ST0;

    default: {
      static const char* const names[7] = {" >> Registre_ST0", " >> Registre_ST1", " >> Registre_ST2", " >> Piste lue",
                                           " >> Face lue", " >> Sector ID", " >> Taille Secteur (*256)"};
      // Results in order: ST0, ST1, ST2, C, H, R, N. Index 6 is the last and puts the drive back
      // to motor-on; any higher index also gives N.
      switch (i) {
        case 0: value = f.ST0; break;
        case 1: value = f.ST1; break;
        case 2: value = f.ST2; break;
        case 3: value = f.Result_C; break;
        case 4: value = f.Result_H; break;
        case 5: value = f.Result_R; break;
        default: value = f.Result_N; break;
      }
      if (trace) Trace_Result(i > 6 ? 6 : i, 7, value, names[i > 6 ? 6 : i]);
      if (i >= 6) {
        f.Last_Result = 1;
        Disk_Set_FDC_State(Sel(f), Drive_State_Motor_On);
      }
      return value;
    }
  }
}

// Writes the composed bytes only, not the flag fields, so the next FDC_Update_ST0 or
// FDC_Update_ST1_ST2 rebuilds ST0 to ST2 from the flags, and Compose_ST3 rebuilds ST3. Registers
// above 4 are ignored.
void FDC_Write_Register(FDCState& f, uint8_t reg, uint8_t value) {
  switch (reg) {
    case 0: f.ST0 = value; break;
    case 1: f.ST1 = value; break;
    case 2: f.ST2 = value; break;
    case 3: f.ST3 = value; break;
    case 4: f.MSR = value; break;
    default: break;
  }
}
