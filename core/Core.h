// The emulation core's whole public surface: a flat set of Core_ functions and the
// caller-owned records that cross it. The front end includes this header and nothing
// else from core/. No exception leaves any of these functions.
//
// Each family of functions has its own section below; add new functions inside the
// section of their family so that the families stay together.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Configuration (the 22-byte record the front end sends at start-up and on every
// settings change).
// ---------------------------------------------------------------------------

#pragma pack(push, 1)
struct CoreInitParams {
  uint8_t Console_Extended_Info_Debug;  // 0/1
  uint8_t Unused_1;                     // never read, never written back
  uint16_t Host_Keyboard_Layout;        // 0..10
  uint8_t State_Joystick;
  uint8_t Mapping_Keyboard;
  uint8_t Mapping_Joystick;
  uint8_t Video_Type;
  uint8_t CRTC_Type;  // 0..4
  uint8_t CRTC_Version;
  uint8_t Monitor_Type;
  uint8_t Machine_Type;  // 0 464, 1 664, 2 6128, 4 6128 Plus, 5 464 Plus, 6 GX4000
  uint8_t CPC_Country;
  uint8_t Manufacturer_Links;
  uint8_t Extension_Memory;  // 0..7
  uint8_t Expansion_Present;
  uint8_t Drive_Interface_Active;
  uint8_t Printer_State;
  uint8_t Sound_Output;
  uint8_t Voice_Mix;
  uint8_t ID_Emulator;  // not written back by Core_Read_General_Data
  uint8_t Floppy_B_State;
};
#pragma pack(pop)
static_assert(sizeof(CoreInitParams) == 22, "CoreInitParams is a 22-byte record");

// Copies the record into the core's configuration values. A CRTC type outside 0..4 is
// refused: the current type is kept and a console line says why.
void Core_Initialize_General_Data(const CoreInitParams* params);
// Writes the configuration back; the second byte and the ID_Emulator byte keep what
// the caller had there.
void Core_Read_General_Data(CoreInitParams* out);

// ---------------------------------------------------------------------------
// Console (the core's queue of trace and error lines for the front end's console).
// ---------------------------------------------------------------------------

// Pops the oldest queued message into a buffer owned by the core and returns it
// (UTF-8, null-terminated). The kind (0 ordinary, 1 error) is written only when a
// message was popped; an empty queue returns the previous text unchanged.
const char* Core_Read_Console_Message(uint8_t* kind);
// Number of queued messages.
uint16_t Core_Message_Console_pending();
// On: messages are queued. Off: nothing is queued and the queue is emptied.
void Core_Console_Mode(bool on);
// 1: the chips build their detailed trace texts on register accesses.
void Core_Console_Extended_Info_Debug(uint8_t value);

// ---------------------------------------------------------------------------
// Start-up, shared-memory record and reset.
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Execution, pause and internal data.
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Z80.
// ---------------------------------------------------------------------------

// Power-on state of the processor: pins and sequencing reset, PC = I = R = 0.
void Core_z80_Initialize();

// Caller-owned record of Core_z80_Display_Instruction and Core_z80_Info_Opcode. Texts are
// UTF-16, zero-terminated; the record keeps natural alignment so that they are.
struct Z80DisplayRequest {
  uint16_t Address;       // in: address of the first byte (relative targets)
  uint16_t NN;            // in (mode 0): nn; its low byte is also the displacement d
  uint16_t Memory_Value;  // in (mode 0): the memory word the instruction reads
  uint8_t N;              // in (mode 0): n or the relative offset e
  char16_t Bytes_Text[10];
  char16_t Mnemonic_Text[20];
  uint8_t Length;
  uint8_t Machine_Cycles;
  uint8_t T_States;
};

#pragma pack(push, 1)
// Registers as Core_z80_Read_Internal_Value gives them, without gaps.
struct Z80RegisterRecord {
  uint8_t Registers[18];  // A B D H C E L F, A' B' D' H' C' E' L' F', I, R
  uint16_t IX, IY, SP, PC;
  uint8_t IFF1, IFF2, IM;
};
#pragma pack(pop)
static_assert(sizeof(Z80RegisterRecord) == 29, "Z80RegisterRecord has no gaps");

// Register index: 0 A, 1 F, 2 B, 3 C, 4 D, 5 E, 6 H, 7 L, 8-15 the same primed, 16 I,
// 17 R, 18 IX, 19 IY, 20 SP, 21 PC, 22 IFF1, 23 IFF2, 24 IM, 25 /INT low at the last
// instruction end (read only). Other indexes read 0 and write nothing.
uint16_t Core_z80_Read_Register(uint16_t index);
void Core_z80_Write_Register(uint16_t index, uint16_t value);
void Core_z80_Read_Internal_Value(Z80RegisterRecord* out);
uint16_t Core_z80_Read_Address_Bus();
uint8_t Core_z80_Read_Data_Bus();
// True when /INT was low at the end of the last instruction.
bool Core_z80_Interrupt_State();

// Runs one instruction from the ten bytes given (at PC 0, test mode) on a machine that is
// not running; registers other than PC keep the values set beforehand.
void Core_z80_Instruction_Debug(const uint8_t* bytes);
// Half-clock stepping of the same: mode 1 prepares with the ten bytes and returns false;
// mode 0 runs one half clock, writes 9 pin bytes (clock, /M1, /MREQ, /IORQ, /RD, /WR,
// /RFSH, /HALT, /BUSACK) and, when the instruction ended, 3 report bytes (bytes used,
// length, T-states), and returns true at that end.
bool Core_z80_Instruction_Debug_Tstate(uint8_t mode, const uint8_t* bytes, uint8_t* pins, uint8_t* report);

// One row of the instruction tables (0 plain, 1 ED, 2 CB, 3 DD, 4 FD, 5 DDCB, 6 FDCB):
// fills Mnemonic_Text, Length, Machine_Cycles and T_States; an index of 7 or more gives
// 14 blanks and zero counts.
void Core_z80_Info_Opcode(uint8_t table, uint8_t opcode, Z80DisplayRequest* request);
// Disassembles the instruction in `bytes` (up to 4 bytes; 6 in mode 0, where the
// request's operands are first written into the buffer).
void Core_z80_Display_Instruction(uint8_t mode, uint8_t* bytes, Z80DisplayRequest* request);

// ---------------------------------------------------------------------------
// Gate Array, ASIC, memory views and ROM loading.
// ---------------------------------------------------------------------------

// Number of the selected upper ROM (the last byte written to the upper ROM select).
uint8_t Core_GA_Active_UPPER_ROM();
// Host address of the byte that a Z80 read at `address` would see now.
uint8_t* Core_GA_Get_Current_Memory_Address(uint16_t address);
// Builds a 64 KB view of the RAM the Z80 sees (banking applied, ROMs ignored) in a
// core-owned scratch area and returns its address + `address`.
uint8_t* Core_GA_Get_Current_Memory_Address_RAM(uint16_t address);
// The same for the ROMs: lower ROM (or cartridge page 0) at #0000, the selected upper
// ROM at #C000, zeros between.
uint8_t* Core_GA_Get_Current_Memory_Address_ROM(uint16_t address);
// True when a read at `address` comes from a ROM; *romNumber = the upper ROM number,
// 255 for the lower ROM, 0 otherwise.
bool Core_GA_Memory_Address_In_ROM(uint16_t address, uint8_t* romNumber);
// 0 when `address` reads base RAM, otherwise 1 + the extension bank mapped there.
uint8_t Core_GA_Page_RAM(uint16_t address);
// Copies 16,384 bytes of each image into the lower ROM and upper ROM slot 0 (BASIC).
void Core_Load_ROM(const uint8_t* lower, const uint8_t* upper0);
// Lower ROM and slot 0 back to 0xFF.
void Core_Unload_ROM();
// Copies a 16,384-byte image into upper ROM slot 0..255; another slot is refused with
// a console line.
void Core_Load_EXT_ROM(const uint8_t* image, uint16_t slot);
void Core_Unload_EXT_ROM(uint8_t slot);

// ---------------------------------------------------------------------------
// CRTC and monitor.
// ---------------------------------------------------------------------------

// The CRTC's registers and counters as the debugger sees them (48 bytes, fixed offsets).
#pragma pack(push, 1)
struct CRTCRegisterRecord {
  uint8_t Registers[18];          // 0: R0..R17
  uint8_t Selected_Register;      // 18
  uint8_t Character_Counter;      // 19
  uint8_t HSYNC_Width_Counter;    // 20
  uint8_t VSYNC_Line_Counter;     // 21
  uint8_t Row_Counter;            // 22
  uint8_t Adjust_Counter;         // 23
  uint8_t Raster_Counter;         // 24
  uint8_t Interlace_Raster;       // 25
  uint16_t Lines_Since_Frame;     // 26
  uint8_t Interlace_Mode;         // 28
  uint8_t Odd_Field;              // 29
  uint16_t Video_Address;         // 30: from the pins, CPC form
  uint8_t Sync_State;             // 32: 4 H+V, 3 H, 2 V, 1 none and DISPEN low, 0 none
  uint8_t Adjust_Active;          // 33
  uint8_t Last_Row;               // 34
  uint8_t VSYNC_Width;            // 35
  uint16_t Start_Address;         // 36: R12/R13 in CPC form
  uint8_t Interlace_Toggle;       // 38
  uint8_t Zero;                   // 39: always 0
  uint8_t Field_Parity;           // 40
  uint8_t HSYNC;                  // 41
  uint8_t VSYNC;                  // 42
  uint8_t Reserved;               // 43: not written
  uint16_t Row_Base;              // 44: MA base + row offset
  uint16_t Pending_Base;          // 46: pending base + pending row offset
};
#pragma pack(pop)
static_assert(sizeof(CRTCRegisterRecord) == 48, "CRTCRegisterRecord is a 48-byte record");

// Register R0..R17 or an internal CRTC value by index 0..45; 0 for other indexes.
int32_t Core_CRTC_Read_Register(uint8_t index);
// Direct write: indexes 0..15 store a register with its mask; some higher indexes set
// counters and pins (18 character, 20 raster, 24 adjust, 27 HSYNC width, 28 VSYNC line
// counters, 40 selected register, 41 HSYNC pin, 42 VSYNC pin); others are ignored.
void Core_CRTC_Write_Register(uint8_t index, uint8_t value);
void Core_CRTC_Read_Internal_Value(CRTCRegisterRecord* out);

// ---------------------------------------------------------------------------
// PPI, keyboard, joystick and PSG.
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Disk, FDC and file families.
// ---------------------------------------------------------------------------

// The floppy controller as the debugger shows it. Texts are UTF-16, null-terminated,
// cut to their areas.
struct FDCInternalValues {
  uint8_t Motor_On;          // 1 while the drive motor is on
  uint8_t Drive_Selected;    // 0 or 1
  uint8_t Command_Index;     // command code of the command under way, 0 while idle
  char16_t Command_Name[32];  // "--INACTIF--" while idle
  char16_t Phase_Name[10];    // "COMMAND", "EXECUTION", "RESULT" or empty
  char16_t Byte_Progress[10];  // bytes done, " / ", bytes of the phase
  uint8_t Zero_Byte;
  uint8_t Status[5];  // main status register, ST0, ST1, ST2, ST3
  uint16_t Track_Position;
  uint16_t Track_Length;  // MFM track length of drive A
  char16_t Register_Texts[5][200];  // ST0, ST1, ST2, ST3, then the main status register
  char16_t Step_Name[32];  // decoder or format encoder state
  uint16_t Step_Byte_Count;
};

// Fills the record from the controller.
void Core_FDC_Read_Internal_Value(FDCInternalValues* out);
// Debugger write: 0..3 set ST0..ST3, 4 the main status register; other numbers do nothing.
void Core_FDC_Write_Register(uint8_t reg, uint8_t value);

// ---------------------------------------------------------------------------
// Tape.
// ---------------------------------------------------------------------------

// A tape file handed to the core. Only the first 500 characters of the name are kept.
struct TapeLoadRequest {
  char16_t File_Name[1000];
  const uint8_t* File_Bytes;
  uint32_t File_Size;
};

// What the deck holds. The core writes the first 500 characters of the name.
struct TapeInfo {
  char16_t File_Name[1000];
  const uint8_t* Image;  // the core's WAV image of the tape
  uint32_t Image_Size;
  uint8_t Loaded;  // 1: from a CDT or WAV file, 0: a blank tape (an eject keeps it)
  uint8_t Play;    // PLAY or REC is running the tape
  uint8_t Record;  // REC is engaged
};

// The loaders replace the tape in the deck and fill *info. A file that cannot be used is
// refused with a console line: false, and the deck keeps the tape it had.
// A CDT file is rendered into an 8-bit mono 44,100 Hz WAV image.
bool Core_Tape_Load_CDT_File(const TapeLoadRequest* request, TapeInfo* info);
// A WAV file is copied unchanged; its samples are read one byte each.
bool Core_Tape_Load_WAV_File(const TapeLoadRequest* request, TapeInfo* info);
// A blank tape of 60,000,000 bytes for recording, named after the request.
bool Core_Tape_Create_Blank(const TapeLoadRequest* request, TapeInfo* info);
// Empties the deck.
void Core_Tape_Eject();
void Core_Tape_Info(TapeInfo* info);
// Head position and tape length in units of 75,000 samples, and the first 12 characters
// of the name of the file under the head ("????????" when none), null-terminated.
// Zeros and an empty text without a tape.
void Core_Tape_Info_Counter(uint16_t* position, uint16_t* length, char16_t text[13]);
// Restarts the sample clock; rewind 1 also puts the head at the start.
void Core_Tape_Init_PLAY(uint8_t rewind);
void Core_Tape_PLAY_ON();
// Engages REC (PLAY must be pressed as well to run the tape).
void Core_Tape_REC_ON();
// Stops; after a recording the tape is cleaned and analysed again.
void Core_Tape_STOP();
// Stop, then wind: block mode 1 to the end (forward) or start (back) of the file under
// the head; otherwise by 75,000 samples.
void Core_Tape_FF_ON(uint8_t block_mode);
void Core_Tape_RW_ON(uint8_t block_mode);
// 0 no tape, motor off; 1 no tape, motor on, or tape stopped with the motor on;
// 2 playing; 3 recording; 4 tape in, motor off.
uint8_t Core_Tape_State();

// ---------------------------------------------------------------------------
// Counters, single-value setters and input mapping.
// ---------------------------------------------------------------------------
