// The floppy disk controller: a uPD765 worked out byte time by byte time on the raw
// tracks of core/disk/raw_tracks.h, with its two drives (one shared motor).
//
// How the machine uses it:
//   * At start-up: FDC_Static_Init() (resets FDC_Controller and fills the command table),
//     then FDC_Connect(FDC_Controller, links) with the Z80's pins:
//       FDCBusLinks{&Z80_Cpu.IORQ_Pin, &Z80_Cpu.RD_Pin, &Z80_Cpu.WR_Pin,
//                   Z80_Cpu.Address_Pins, &Z80_Cpu.Data_Bus, &Z80_Cpu.R}
//   * Machine step: FDC_Clock_Tick(FDC_Controller, 1) at phases 0 and 8 of the 16-phase
//     microsecond, FDC_Clock_Tick(FDC_Controller, 0) at phases 4 and 12. The bus ticks
//     sample the Z80 pins: an I/O cycle with A10 = A8 = A7 = 0 is the motor latch
//     (#FA7E, bit 0 of an OUT), A10 = 0, A8 = 1, A7 = 0 is the controller, A0 choosing the
//     main status register (#FB7E, read) or the data register (#FB7F). On an IN the
//     controller puts its byte on the linked data bus during the bus tick; the Gate Array
//     has put 0xFF there first. Each I/O cycle is served once (until /IORQ goes high).
//   * Hard reset: FDC_Hard_Reset(FDC_Controller).
// Nothing here allocates or builds text on the per-tick path; trace lines are built only
// while core::Console_Extended_Info_Debug is 1 and console lines only while the console
// mode is on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Where the controller reads the processor's pins. Every link must point at a live
// value; FDC_Reset leaves links alone and an unconnected controller sees an idle bus.
struct FDCBusLinks {
  const uint32_t* IORQ = nullptr;           // /IORQ, 0 = active
  const uint32_t* RD = nullptr;             // /RD
  const uint32_t* WR = nullptr;             // /WR
  const uint32_t* Address_Pins = nullptr;   // 16 pins, A0 first, each 0 or 1
  uint8_t* Data_Bus = nullptr;              // read on an OUT, driven on an IN
  const uint8_t* R_Register = nullptr;      // the Z80 refresh register (step jitter, weak bytes)
};

// What one byte time of the read decoder or the write encoder published. Cleared at
// each tick that advances the byte clock, so Event is 1 only in the tick of a byte.
struct FDCByteEvent {
  uint32_t Event = 0;      // 1 in the tick in which a byte time completed
  uint8_t End_Code = 0;    // a decoding error found at this byte (see FDC_End_*)
  uint8_t State = 0;       // decoder state 0..5 or encoder state 0..12
  uint16_t Index = 0;      // place of the byte within its field
  uint8_t Byte = 0;        // the byte under the head (weak bytes as read)
  uint8_t Stage = 0;       // encoder: 0 waiting for the index, 1 formatting, 2 index seen again
  uint8_t* Pointer = nullptr;  // the byte in the raw-track store, null off the store
};

// Decoder states.
enum : uint8_t {
  FDC_Read_Search_IAM = 0,
  FDC_Read_Search_IDAM = 1,
  FDC_Read_Sector_ID = 2,
  FDC_Read_Search_Data_AM = 3,
  FDC_Read_Data = 4,
  FDC_Read_Gap3 = 5,
};

// Encoder states of a format.
enum : uint8_t {
  FDC_Write_No_Command = 0,
  FDC_Write_Gap_4A = 1,
  FDC_Write_Sync_1 = 2,
  FDC_Write_IAM = 3,
  FDC_Write_Gap_1 = 4,
  FDC_Write_Sync_2 = 5,
  FDC_Write_IDAM = 6,
  FDC_Write_Gap_2 = 7,
  FDC_Write_Sync_3 = 8,
  FDC_Write_DAM = 9,
  FDC_Write_Data_Field = 10,
  FDC_Write_Gap_3 = 11,
  FDC_Write_Gap_4B = 12,
};

// Command codes (first byte AND 0x1F).
enum : uint8_t {
  FDC_Cmd_Read_Diagnostic = 2,
  FDC_Cmd_Specify = 3,
  FDC_Cmd_Sense_Drive_Status = 4,
  FDC_Cmd_Write_Data = 5,
  FDC_Cmd_Read_Data = 6,
  FDC_Cmd_Recalibrate = 7,
  FDC_Cmd_Sense_Interrupt_Status = 8,
  FDC_Cmd_Write_Deleted_Data = 9,
  FDC_Cmd_Read_ID = 10,
  FDC_Cmd_Read_Deleted_Data = 12,
  FDC_Cmd_Write_ID = 13,
  FDC_Cmd_Seek = 15,
  FDC_Cmd_Scan_Equal = 17,
  FDC_Cmd_Scan_Low_Or_Equal = 25,
  FDC_Cmd_Scan_High_Or_Equal = 29,
};

// Why an execution phase ends; each sets its own status flags.
enum : uint8_t {
  FDC_End_None = 0,
  FDC_End_IAM_Error = 1,
  FDC_End_Drive_Seeking = 2,
  FDC_End_Not_Ready = 3,
  FDC_End_Wrong_Cylinder = 4,
  FDC_End_Missing_Data_Mark = 5,
  FDC_End_Overrun = 6,
  FDC_End_End_Of_Cylinder = 7,
  FDC_End_No_Data = 8,
  FDC_End_Data_CRC = 9,
  FDC_End_Control_Mark = 11,
  FDC_End_Control_Mark_Last = 12,
  FDC_End_Seek_Done = 13,
  FDC_End_Recalibrate_Failed = 14,
  FDC_End_Invalid = 15,
  FDC_End_Disk_Stopped = 16,
  FDC_End_Write_Protected = 17,
  FDC_End_Scan = 18,
};

// Timing, in controller ticks (four per microsecond).
constexpr uint32_t FDC_Spin_Ceiling = 1600000;
constexpr uint32_t FDC_Spin_Ready = 1560000;  // ready strictly above this
constexpr uint16_t FDC_Byte_Time_MFM = 127;
constexpr uint16_t FDC_Byte_Time_FM = 254;
constexpr uint16_t FDC_Read_Start_Delay = 2840;
constexpr uint16_t FDC_Sense_Drive_Delay = 40;
constexpr uint16_t FDC_Read_ID_Delay = 20;
constexpr uint16_t FDC_Read_ID_End_Ticks = 80;
constexpr uint8_t FDC_Recalibrate_Max_Steps = 77;
constexpr uint16_t FDC_Reset_Position = 3205;

struct FDCState {
  // 1. Bus sampling and links (the links are wiring, not state).
  uint32_t RD_IORQ = 1;
  uint32_t WR_IORQ = 1;
  uint32_t Not_Selected = 1;
  FDCBusLinks Links{};

  // 2.
  uint32_t Index_Pulse = 0;
  uint32_t Interrupt_Pending = 0;
  // 3. Head and unit bits of the current command's second byte.
  uint32_t HD = 0, US1 = 0, US0 = 0;
  // 4. Registers and data bytes.
  uint8_t MSR = 0x80;
  uint8_t ST0 = 0, ST1 = 0, ST2 = 0, ST3 = 0;
  uint8_t Data_To_CPU = 0;
  uint8_t Data_From_CPU = 0;
  // 5-6.
  uint32_t DMA_Mode = 0;
  uint8_t IC = 0;
  // 7. Status flag words.
  uint32_t ST0_SE = 0, ST0_EC = 0, ST0_NR = 0, ST0_HD = 0, ST0_US1 = 0, ST0_US0 = 0;
  uint32_t ST1_EN = 0, ST1_B6 = 0, ST1_DE = 0, ST1_OR = 0, ST1_B3 = 0, ST1_ND = 0, ST1_NW = 0, ST1_MA = 0;
  uint32_t ST2_B7 = 0, ST2_CM = 0, ST2_DD = 0, ST2_WC = 0, ST2_SH = 0, ST2_SN = 0, ST2_BC = 0, ST2_MD = 0;
  uint32_t ST3_FT = 0, ST3_WP = 0, ST3_RY = 0, ST3_T0 = 0, ST3_TS = 0, ST3_HD = 0, ST3_US1 = 0, ST3_US0 = 0;
  // 8. Command bytes.
  uint8_t Command = 0;
  uint8_t MT = 0, MF = 1, SK = 0;
  uint8_t SC = 0, R = 0, C = 0, D = 0, H = 0, N = 0, EOT = 0, GPL = 0, DTL = 0;
  uint8_t SRT = 0, HUT = 0, HLT = 0, ND = 0, NCN = 0;
  uint16_t Data_Length = 0;
  // 9.
  uint32_t Motor = 0;
  uint8_t Drive = 0;
  uint16_t CRC = 0xFFFF;
  uint32_t Spin_Counter = 0;
  // 10. Step countdowns hold the full step time (slow rates exceed 16 bits).
  uint32_t Step_Countdown[2] = {0, 0};
  uint16_t Bytes_Handed_Out = 0;
  uint16_t Read_ID_Delay = 0;
  uint16_t Command_Delay = 0;
  // 11.
  uint32_t Access_Latch = 0;
  uint8_t Command_Index = 0;
  uint8_t Result_Index = 0;
  uint8_t Phase = 0;  // 0 idle, 1 command, 2 execution, 3 result
  uint32_t Last_Result = 0;
  uint8_t Data_Waiting = 0;
  uint8_t Data_Received = 0;
  uint32_t Motor_Port_Addressed = 0;
  // 12. Heads.
  uint32_t Recalibrate_In_Progress = 0;
  uint32_t Recalibrate_Active[2] = {0, 0};
  uint8_t Step_Count[2] = {0, 0};
  uint32_t Seek_In_Progress = 0;
  uint32_t Seek_Active[2] = {0, 0};
  uint8_t Target_Track[2] = {0, 0};
  uint8_t Current_Track[2] = {0, 0};
  uint32_t Countdown_Running[2] = {0, 0};
  uint32_t Ready[2] = {0, 0};
  uint32_t Side_Used[2] = {0, 0};
  // 13.
  uint32_t Restart_Read = 0;
  uint32_t Restart_Write = 0;
  uint8_t Write_Mode = 0;  // 0 read, 1 format (write ID), 2 write data / scan
  // 14.
  FDCByteEvent Read_Event{};
  FDCByteEvent Write_Event{};
  // 15. Decoder and encoder.
  uint8_t Read_State = 0;
  uint8_t Write_State = 0;
  uint16_t Position = FDC_Reset_Position;
  uint16_t Byte_Clock = 0;
  uint8_t Index_Count = 0;
  uint8_t ID_C = 0, ID_H = 0, ID_R = 0, ID_N = 0;
  uint32_t Sector_Found = 0;
  uint32_t ID_Armed = 0;
  uint32_t Transfer = 0;
  uint32_t Index_Mark_Found = 0;
  uint32_t ID_Mark_Found = 0;
  uint32_t Deleted_Mark = 0;
  uint32_t Skip_Sector = 0;
  uint32_t Zero_Seen = 0;
  uint32_t Sync_Found = 0;
  uint16_t Mark_Counter = 0;
  uint8_t Current_Byte = 0;
  uint32_t Ready_Previous[2] = {0, 0};
  uint16_t CRC_Read = 0;
  uint16_t Weak_Flag = 0;
  uint16_t Weak_Offset = 0;
  uint16_t Weak_Length = 0;
  uint8_t Sectors_Formatted = 0;
  uint32_t Scan_Equal = 0;
  uint32_t Scan_Condition = 0;
  uint32_t MFM = 1;
  uint16_t ID_Sector_Length = 0;
  uint32_t Overrun = 0;
  uint16_t Sector_Size = 0;
  uint32_t ID_CRC_Error = 0;
  uint32_t Seek_Unit_2_3 = 0;
  // Fields of this implementation beyond the list above (saved with the rest).
  uint16_t Field_Index = 0;      // decoder: byte index within the current field
  uint16_t Write_Index = 0;      // encoder: byte index within the current field
  uint16_t Read_ID_Ticks = 0;    // READ ID: ticks since the ID field was complete
  uint32_t Read_ID_Found = 0;    // READ ID: an ID field has begun
  uint32_t Diagnostic_Armed = 0; // READ DIAGNOSTIC: the index has been seen
  uint8_t Result_C = 0, Result_H = 0, Result_R = 0, Result_N = 0;  // latched at the end
};

// The one controller of the machine.
extern FDCState FDC_Controller;

// One row of the command table (read by the debugger view).
struct FDCCommandEntry {
  const char* Name;
  uint16_t Counts;  // command bytes + 256 x result bytes
};
extern FDCCommandEntry FDC_Command_Table[32];

// ---- Life cycle and wiring ------------------------------------------------------------

void FDC_Command_Table_Init();
void FDC_Static_Init();
void FDC_Connect(FDCState& fdc, const FDCBusLinks& links);
void FDC_Reset(FDCState& fdc);
void FDC_Hard_Reset(FDCState& fdc);

// ---- Per-tick work ----------------------------------------------------------------------

// bus_tick: 1 at phases 0 and 8 (serves the processor's I/O access), 0 at 4 and 12.
void FDC_Clock_Tick(FDCState& fdc, uint32_t bus_tick);
// True when a tick would leave the controller exactly as it is: no motor and no spin-down,
// no head moving, no execution phase, no I/O cycle on the bus, and the bus latches, ready
// lines and byte events already at rest. The machine step then skips the call, so a
// controller with nothing to do costs a few loads.
inline bool FDC_Tick_Is_Idle(const FDCState& f) {
  return (f.Motor | f.Spin_Counter | f.Recalibrate_In_Progress | f.Seek_In_Progress | f.Access_Latch | f.Ready[0] |
          f.Ready[1] | f.Read_Event.Event | f.Read_Event.End_Code | f.Write_Event.Event | f.Write_Event.End_Code) ==
             0 &&
         f.Phase != 2 && (f.RD_IORQ & f.WR_IORQ) == 1 && f.Links.IORQ != nullptr && *f.Links.IORQ != 0;
}
// FDC_Clock_Tick unless the tick would change nothing.
inline void FDC_Tick(FDCState& f, uint32_t bus_tick) {
  if (!FDC_Tick_Is_Idle(f)) FDC_Clock_Tick(f, bus_tick);
}
void FDC_Seek_Step(FDCState& fdc);
void FDC_Read_Byte_MFM(FDCState& fdc, uint32_t& restart, FDCByteEvent& ev);
void FDC_Read_Byte_FM(FDCState& fdc, uint32_t& restart, FDCByteEvent& ev);
void FDC_Write_Byte_MFM(FDCState& fdc, uint32_t& restart, FDCByteEvent& ev);
void FDC_Write_Byte_FM(FDCState& fdc, uint32_t& restart, FDCByteEvent& ev);
uint32_t FDC_Execution_Phase(FDCState& fdc, uint8_t command_index);

// ---- Command and result phases, status registers ---------------------------------------

void FDC_Command_Phase(FDCState& fdc, uint8_t byte, uint8_t index);
uint8_t FDC_Result_Phase(FDCState& fdc, uint8_t result_index);
void FDC_Set_End_Status(FDCState& fdc, uint8_t code);
void FDC_Update_ST0(FDCState& fdc);
void FDC_Update_ST1_ST2(FDCState& fdc);
// Debugger write: 0..3 ST0..ST3, 4 the main status register; others ignored.
void FDC_Write_Register(FDCState& fdc, uint8_t reg, uint8_t value);

// ---- State image and debugger view ------------------------------------------------------

// The controller's part of a state image: its values, then per drive the geometry and
// the 2,000-byte file-name area, little-endian, padded with zeros.
constexpr uint32_t FDC_State_Record_Size = 4920;
// Writes the record; false (nothing written) when capacity is below the record size.
bool FDC_Save_State(const FDCState& fdc, uint8_t* record, uint32_t capacity);
// Restores from the record, every value clamped to what the controller can use; false
// (nothing changed) when size is below the record size.
bool FDC_Load_State(FDCState& fdc, const uint8_t* record, uint32_t size);
// Reads a drive's image size and track count out of a record without loading it; false
// when the record is short or the drive is not 0 or 1.
bool FDC_State_Drive_Image(const uint8_t* record, uint32_t size, uint32_t drive, uint32_t* image_size,
                           uint8_t* tracks);

struct FDCView {
  uint32_t Motor = 0;
  uint8_t Drive = 0;
  uint8_t Command = 0;
  std::string Command_Name;
  std::string Phase;
  std::string Progress;
  uint8_t MSR = 0, ST0 = 0, ST1 = 0, ST2 = 0, ST3 = 0;
  uint16_t Position = 0;
  uint16_t Track_Length = 0;
  uint16_t Mark_Counter = 0;
  std::string MSR_Text, ST0_Text, ST1_Text, ST2_Text, ST3_Text;
  std::string Step_Name;
};
void FDC_Read_Internal_Value(const FDCState& fdc, FDCView& view);
