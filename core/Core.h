// The emulation core's whole public surface: a flat set of Core_ functions and the
// caller-owned records that cross it. The front end includes this header and nothing
// else from core/. No exception leaves any of these functions.
//
// Each family of functions has its own section below; add new functions inside the
// section of their family so that the families stay together.
#pragma once

#include <atomic>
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

// Addresses of everything the front end shares with the core, filled by
// Core_Get_Param_OUT. Every area is a fixed process-wide array: the pointers stay valid
// for the life of the process.
struct CoreParamOut {
  uint32_t* Frame_Buffer;  // 350 lines x 1024 host colours 0x00RRGGBB
  uint32_t Frame_Buffer_Size;  // 1,433,600 bytes
  uint8_t* Sound_Rings[4];  // voices A, B, C, then the mix
  uint32_t Sound_Ring_Size;  // 65,536 bytes
  uint8_t* Tape_Ring;
  uint32_t Tape_Ring_Size;  // 4,096 bytes
  uint32_t* Sound_Ring_Cursors[4];
  const std::atomic<uint32_t>* Tape_Ring_Cursor;
  uint32_t* Frame_Back_Buffer;  // the frame being drawn
  uint8_t* Base_RAM;
  uint8_t* Extension_Banks[64];  // 64 KB each
  uint8_t* Lower_ROM;
  uint8_t* Upper_ROM_Slots[256];  // 16 KB each
  uint16_t Upper_ROM_Loaded[256];  // 1 = the slot holds a loaded image
  const std::atomic<uint8_t>* Console_Message_Pending;
  const char16_t* Core_Text;  // a core text that stays empty
  uint32_t Core_Version;  // 0x250913
};

constexpr uint32_t Core_Version_Stamp = 0x250913;

// Takes the configuration, fills *out (when not null), fills the upper ROM slots that
// hold no image with 0xFF, clears the sound and tape rings, then Core_Hard_Reset.
void Core_Initialize_Emulator(const CoreInitParams* params, CoreParamOut* out);
void Core_Get_Param_OUT(CoreParamOut* out);
// Power-on: RAM patterns, counters, pause handshake and every chip reset. ROMs, disks,
// cartridge and tape stay.
void Core_Hard_Reset();
// The reset button: counters, keyboard, console, lower ROM on and PC = 0; RAM and the
// other chips keep their state.
void Core_Soft_Reset();

// ---------------------------------------------------------------------------
// Execution, pause and internal data.
// ---------------------------------------------------------------------------

// One 16 MHz tick of the machine step of the configured CRTC family. Does nothing at all
// (no output written) while the machine is paused. *instructionDone is in and out: on
// entry whether the previous tick ended an instruction (the pause and a deferred
// internal-data request are served only then), on return whether this tick ended one.
// *frameDone = 1 on the tick that ended a frame. *unknownOpcode receives prefix * 256 +
// opcode of an opcode without a handler. Every CRTC type 0..4 has its machine step (types
// 3 and 4 the Plus and pre-Plus ones); a type outside 0..4, which the configuration
// refuses, would leave the tick reporting only the frame flag.
void Core_Execute_Emulation(uint8_t* instructionDone, uint8_t* frameDone, uint16_t* unknownOpcode);
// Up to `ticks` ticks as that many calls of Core_Execute_Emulation would run them, in one
// call: returns the number of ticks run, ending early right after a tick that ended a
// frame (*frameDone = 1) or changed *unknownOpcode, and with 0 (nothing written) while
// paused. A tick that pauses the machine is not counted; *frameDone is then written as
// that tick would write it. The flags mean what they mean for Core_Execute_Emulation.
uint32_t Core_Execute_Slice(uint32_t ticks, uint8_t* instructionDone, uint8_t* frameDone, uint16_t* unknownOpcode);
// Runs ticks until one instruction has ended; *frameSeen = 1 when a frame ended
// meanwhile. Then copies the last trace text (300 UTF-16 characters at most, terminated)
// into the buffer Core_Debug_Read_msg returns. Returns at once, running nothing, for a
// CRTC type that has no machine step.
void Core_Execute_Emulation_Debug(uint8_t* frameSeen, uint16_t* unknownOpcode);
const char16_t* Core_Debug_Read_msg();
// 1: pause at the next instruction end with the beam on line 0; any other value: resume.
void Core_Pause_Emulation(uint8_t flag);
// 1 while paused.
bool Core_Emulation_Paused();
// Internal-data image of the whole machine (RAM, the picture being drawn and every chip
// record; no ROM, disk or tape image): 1,574,680 bytes plus 64 KB per further extension
// bank, plus 17,748 on the Plus. deferred 1: written by the emulation thread at the next
// instruction end; otherwise now. A buffer shorter than the image is left cleared.
void Core_Get_Internal_Data(uint8_t* buffer, uint32_t length, uint8_t deferred);
// 0, nothing changed, when the image is shorter than the configured machine's; else the
// bytes consumed. An image of exactly the size Core_Get_Internal_Data wrote is enough.
uint32_t Core_Set_Internal_Data(const uint8_t* bytes, uint32_t length);
// The size of the configured machine's internal-data image.
uint32_t Core_Get_Internal_Data_Size();
// 1 while a deferred request waits for its instruction end. Read with acquire: once it
// is 0, a request that was served has its image complete in the caller's buffer.
bool Core_Internal_Data_Pending();
// Deferred requests served since the program started. A request that went away without
// moving it (a hard reset drops a waiting request) wrote nothing.
uint32_t Core_Internal_Data_Served();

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

// The Gate Array and the ASIC as the debugger shows them.
struct GateArrayInfo {
  uint8_t Mode;
  uint8_t LastWrite;  // last byte written to the Gate Array register
  uint8_t LowerROM;   // 0/1
  uint8_t UpperROM;   // 0/1
  uint8_t Bank;
  uint8_t RAMConfig;
  uint8_t ROMNumber;
  uint8_t Border;     // hardware colour
  uint8_t Inks[16];
  uint8_t PenSelect;  // last pen-select byte
  uint16_t MonitorLine;
  uint16_t VideoAddress;  // MA13-12 bits 15-14, RA2-0 bits 13-11, MA9-0 bits 10-1, fetch half bit 0
  uint8_t HSync, VSync, Composite;
  uint32_t LineCounter;   // interrupt counter 0..51
  uint8_t LastBytes[3];   // last mode/ROM, RAM configuration and RMR2 bytes
  uint8_t ASICUnlocked, ASICPageOpen;
  uint16_t ASICPens[16];  // 12-bit colours set through the colour register
  uint16_t ASICBorder;
  uint32_t HostInks[16];  // host colours 0x00RRGGBB
  uint32_t HostBorder;
  uint8_t INT;            // the /INT level
  uint8_t CRTCValue45;
  uint16_t BeamColumn;
  uint8_t PRI, SSCR, SPLT;
  uint16_t SSA;
  uint8_t IVR;
  uint8_t RasterPending, LinePending;
  uint8_t DMAIntPending[3], DMAEnabled[3];
  uint32_t DMAAddress[3], DMALoopCount[3], DMAPause[3], DMALoopAddress[3], DMAInstruction[3], DMAPSGCountdown[3];
  uint32_t DMARegAddress[3], DMARegPrescaler[3];
  uint32_t DCSR;
};
void Core_GA_Read_Internal_Value(GateArrayInfo* out);
// Single values by index: 0 mode, 1 lower ROM on, 2 upper ROM on, 3 upper ROM number,
// 4 RAM bank, 5 RAM configuration, 6 border, 7 interrupt counter, 8-23 inks, 24-26 the
// last pen, mode/ROM and RAM bytes, 27 VSYNC out, 28 HSYNC out, 29 monitor line, 30 last
// RMR2 byte, 31 ASIC unlocked, 32 ASIC page open, 33 CRTC value 45, 34 ASIC beam column,
// 35 PRI, 36 SSCR, 37 SPLT, 38 SSA, 39 IVR, 40-42 DMA addresses, 43-45 DMA prescalers,
// 46 DCSR, 47 last Gate Array byte; 0 for others.
uint32_t Core_GA_Read_Register(uint8_t index);
// Writes by the same indexes: 0-7 and the inks 8-23 are stored, each masked to its field
// (colours & 31; an interrupt counter of 52 or more stores 0); 24-26 and 47 go through the Gate
// Array's own register writes (24: value & 31, 25: (value & 63) | 128, 26: value | 192);
// 31 sets the ASIC-unlocked flag (0 locks). Other indexes change nothing.
void Core_GA_Write_Internal_Value(uint16_t index, uint8_t value);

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
// Beam position of the monitor: *x horizontal 0..1023, *y the line; returns *x.
uint16_t Core_CTM_Get_Video_Position(uint16_t* x, uint16_t* y);

// ---------------------------------------------------------------------------
// PPI, keyboard, joystick and PSG.
// ---------------------------------------------------------------------------

#pragma pack(push, 1)
// The PPI as the debugger shows it (22 bytes, fixed offsets).
struct PPIRegisterRecord {
  uint8_t Control_Word;
  uint8_t Port_A_Mode;
  uint8_t Port_B_Mode;
  uint8_t Port_A_Output;  // 0/1
  uint8_t Port_B_Output;
  uint8_t Port_C_Upper_Output;
  uint8_t Port_C_Lower_Output;
  uint8_t Port_A;  // as a read would give it (255 when not readable)
  uint8_t Port_B;
  uint8_t Port_C_High;  // PC7..PC4 as 0..15
  uint8_t Port_C_Low;   // PC3..PC0 as 0..15
  uint8_t Cassette_In;  // PB7
  uint8_t Printer;      // PB6
  uint8_t Expansion;    // PB5
  uint8_t Refresh_50Hz; // PB4
  uint8_t Manufacturer; // PB3..PB1 as 0..7
  uint8_t VSYNC;        // PB0
  uint8_t Reserved;     // never written
  uint8_t Motor;        // PC4
  uint8_t Cassette_Out; // PC5
  uint8_t Keyboard_Row; // PC3..PC0
  uint8_t PSG_Control;  // PC7..PC6 as 0..3
};
// The PSG as the debugger shows it (18 bytes).
struct PSGRegisterRecord {
  uint8_t Selected_Register;
  uint8_t Port_A_Output;  // R7 bit 6
  uint8_t R[16];
};
#pragma pack(pop)
static_assert(sizeof(PPIRegisterRecord) == 22, "PPIRegisterRecord is a 22-byte record");
static_assert(sizeof(PSGRegisterRecord) == 18, "PSGRegisterRecord is an 18-byte record");

// Registers 0..2 write ports A..C whatever their direction; 3 is the control register;
// other registers change nothing.
void Core_PPI_Write_Register(uint8_t reg, uint8_t value);
void Core_PPI_Read_Internal_Value(PPIRegisterRecord* record);

// Host key state by Windows virtual-key code. `extended` tells the keypad Enter (1) from
// the main Return (0). Leaves direct mode and clears the row-read counts.
void Core_Key_Write_State(uint8_t virtual_key, uint8_t down, uint8_t extended);
// The same change queued, for keys a user presses: the machine's scans take the queue in
// order at frame ends, each key let go only once the matrix has held it down for a frame
// of the machine's time (one firmware scan), and a key pressed again only once it has
// shown it up for two; a busy host that runs the machine in bursts then loses no key. A
// change that waits holds back later changes of its key and later presses (the order of
// typed text); Shift, Control and Alt keep their place among all changes. An auto-repeat
// press of a key down already adds nothing. A key pressed stays down through a reset.
// Any thread.
void Core_Key_Queue_State(uint8_t virtual_key, uint8_t down, uint8_t extended);
// Every host key up, queued behind the changes before it (the window lost the keyboard).
void Core_Key_Queue_Release_All();
// Applies what is queued at once, in order: for a machine that ends no frame (paused,
// stopped), whose keys go straight to the keyboard.
void Core_Key_Queue_Flush();
// Text typed into the keyboard by the program (Core_Key_Write_State and
// Core_Key_Write_Display_Char) takes the keyboard from Begin to End: the user's keys are
// let go of at once and what the user presses meanwhile stays out of the matrix, where it
// would change the text (a Shift held makes capitals). At the last End the keys the user
// still holds go down again through the queue. Begins and Ends pair up and nest. Any
// thread.
void Core_Key_Typist_Begin();
void Core_Key_Typist_End();
// Key-map entry 0..167: the host key that types its character and the modifier
// condition (0 none, 1 Shift, 2 Control, 3 Shift+Control, 4 Alt, 5 Shift+Alt,
// 6 Control+Alt). Entries 168 and above are ignored.
void Core_Key_Write_MAP(uint16_t entry, uint32_t virtual_key, uint8_t condition);
// The entry's character (or virtual-key code for entries 144..167); 0 from 168 on.
uint16_t Core_Key_Read_MAP(uint16_t entry);
// Auto-typing: press (1) or release (other) the host keys that type the character.
void Core_Key_Write_Display_Char(uint16_t character, uint8_t press);
// Joystick bytes: 0 fire 3, 1 fire 1, 2 fire 2, 3 left, 4 right, 5 up, 6 down (non-zero
// = active); 8 and 12 the Plus analogue inputs.
void Core_Key_Write_Joystick_State(const uint8_t state[16]);
// Direct mode: the caller's matrix (rows 0..9, bit 0 = pressed) replaces the host keys.
void Core_Key_Direct_Write(const uint8_t matrix[16]);
// Copies the current matrix; returns the 1 MHz counter, also stored in *counter.
uint64_t Core_Key_Direct_Read(uint8_t matrix[16], uint64_t* counter);
// True (and the counts cleared) once every row 0..9 was read at least five times.
bool Core_Key_Read_Keyboard();

// One PSG clock outside the machine step (sound rings written as in the machine step).
uint32_t Core_PSG_Execute_Direct();
// 0: tone, noise and envelope generators and ring cursors reset; else full initialise.
void Core_PSG_Initialize(uint8_t flag);
// Register n with its mask; 255 above 15.
uint8_t Core_PSG_Read_Register(uint8_t reg);
// R12 * 256 + R11, 1 when that is 0.
uint32_t Core_PSG_Read_Enveloppe_Period();
// Coarse * 256 + fine of voice 0..2; 0 for another voice.
uint16_t Core_PSG_Read_Voice_Period(uint16_t voice);
bool Core_PSG_Read_Voice_Tone_State(uint16_t voice);   // true: tone off (or no such voice)
bool Core_PSG_Read_Voice_Noice_State(uint16_t voice);  // true: noise off (or no such voice)
bool Core_PSG_Read_Voice_State(uint16_t voice);        // true: tone and noise both off
bool Core_PSG_Volume_Voice_blocked(uint16_t voice);    // true: fixed volume (or no such voice)
uint8_t Core_PSG_Read_Voice_Volume(uint16_t voice);    // R8..R10 & 15; 0 for another voice
void Core_PSG_Read_Internal_Value(PSGRegisterRecord* record);
void Core_PSG_Write_Register(uint8_t reg, uint8_t value);
void Core_PSG_Write_Register_Selection(uint8_t reg);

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

// A disk image handed to the core (load and create). Only the first 500 characters of
// the name are kept.
struct DiskLoadRequest {
  uint32_t Drive;  // 0 A, 1 B
  char16_t File_Name[1000];
  const uint8_t* File_Bytes;
  uint32_t File_Size;
  uint32_t Write_Protected;  // 0/1
};

// What a drive holds. The core writes the first 500 characters of the name and leaves
// the rest of the area as the caller had it.
struct DiskInfo {
  uint32_t Drive;
  char16_t File_Name[1000];
  const uint8_t* Image;  // the core's copy of the image (valid until eject or a new load)
  uint32_t Image_Size;
  uint8_t Tracks;
  uint8_t Sides;
  uint8_t Side_B;
  uint8_t Write_Protected;
  uint8_t Written;  // written since it was loaded
  uint8_t Backup;
  // Set by a load: tracks per side that the image holds past the store's last (Tracks
  // is then the store's count, and tracks Tracks.. are not shown to the machine); 0 when
  // the store keeps them all.
  uint8_t Tracks_Left_Out;
};

// Classification codes of Core_Disk_Check_File.
enum : uint16_t {
  File_Kind_Unknown = 0,
  File_Kind_DSK = 1,
  File_Kind_HFE = 2,
  File_Kind_IPF = 3,
  File_Kind_WAV = 4,
  File_Kind_CDT = 5,
  File_Kind_SNA = 6,
  File_Kind_AMSDOS_Binary = 7,
  File_Kind_CPR = 8,
};

// Classifies a file by its content: the first of DSK, HFE, IPF, CPR, WAV, CDT, SNA,
// AMSDOS binary that matches (File_Kind_*), 0 for none.
uint16_t Core_Disk_Check_File(const uint8_t* bytes, uint32_t length);
// Loads an image into the request's drive in place of the disk it held. 1 loaded and
// *info filled; 0 refused with a console line saying why, *info cleared and the drive
// holding the disk it had, as it was.
int32_t Core_Disk_Load_DSK_File(const DiskLoadRequest* request, DiskInfo* info);
int32_t Core_Disk_Load_HFE_File(const DiskLoadRequest* request, DiskInfo* info);
// IPF images are read only: Core_Disk_Write_* refuse them.
int32_t Core_Disk_Load_IPF_File(const DiskLoadRequest* request, DiskInfo* info);
// A blank formatted disk (extended DSK, 40 tracks, 1 side, 9 sectors of 512 bytes,
// sector IDs C1 C6 C2 C7 C3 C8 C4 C9 C5) in the request's drive. It counts as written.
bool Core_Disk_Create_Blank(const DiskLoadRequest* request, DiskInfo* info);
// The same disk as an HFE image (1,004,544 bytes); its tracks are encoded into the image
// by the first Core_Disk_Write_HFE_File.
bool Core_Disk_Create_Blank_HFE(const DiskLoadRequest* request, DiskInfo* info);
// Why the last disk load or blank disk was refused, as its console line says it (a short
// French text); empty after one that was taken.
const char* Core_Disk_Refusal();
// Empties the drive: image freed, raw tracks cleared, pending track changes dropped.
// The name, size and flags stay for the front end's display.
void Core_Disk_Eject(uint32_t drive);
// Fills *info for drive 0 or 1; another drive number leaves it untouched.
void Core_Disk_Get_Disk_Info(uint32_t drive, DiskInfo* info);
// The drive light state (1 idle, 2 motor on, 3 reading, 4 writing); 0 for another drive.
uint16_t Core_Disk_Get_FDC_State(uint32_t drive);
bool Core_Disk_Get_Write_State(uint32_t drive);
void Core_Disk_Set_Write_State(uint32_t drive, uint8_t flag);
void Core_Disk_Set_Write_Protection(uint8_t flag, uint32_t drive);
// 1: the controller reads and writes side 1 whatever head a command selects.
void Core_Disk_Read_Side_B(uint8_t flag, uint32_t drive);
void Core_Disk_Backup(uint8_t flag, uint32_t drive);
// Writes the tracks the controller changed back into the drive's DSK image and copies
// the image into `out`. *size_needed (optional) receives the size of the image once
// rebuilt: tracks re-formatted with more room, or past the last track, make it grow (the
// drive's image, and DiskInfo.Image, are then replaced). False, with nothing written and
// nothing changed, when the drive holds no image or the capacity is below that size
// (ask with a null buffer); false when a changed track cannot be stored.
bool Core_Disk_Write_DSK_File(uint8_t* out, uint32_t capacity, uint32_t drive, uint32_t* size_needed);
// The same for an HFE image.
bool Core_Disk_Write_HFE_File(uint8_t* out, uint32_t capacity, uint32_t drive, uint32_t* size_needed);

// The 128-byte AMSDOS header of a binary file, as read by Core_File_Binary_Get_Info.
struct BinaryFileInfo {
  uint8_t Name[16];  // header bytes 1..16, zero bytes shown as spaces
  uint16_t Length;
  uint16_t Load_Address;
  uint16_t Length_Again;
  uint16_t Entry_Address;
};

// True when the bytes start with a valid AMSDOS header of a binary file (checksum right,
// type 2); *info is cleared first and then filled.
bool Core_File_Binary_Get_Info(const uint8_t* bytes, uint32_t length, BinaryFileInfo* info);
// Copies raw bytes into the base RAM at the address; refused when address + length
// exceeds 65,535.
bool Core_File_Load_BIN(const uint8_t* bytes, uint32_t length, uint16_t address);
// Copies the body of an AMSDOS binary to its load address (never more than the file
// holds after its header); refused on a bad header or when it would pass 65,535.
bool Core_File_Load_BIN_AMSDOS(const uint8_t* bytes, uint32_t length);
// The loaded cartridge: page count (the highest bank loaded + 1; 0 without a
// cartridge), the loader's flag word and the address of each of the 32 pages.
struct CartridgeInfo {
  uint32_t Page_Count;
  uint32_t Flags;
  const uint8_t* Pages[32];  // null for a bank the file did not hold
};

// Loads a CPR cartridge (RIFF form "AMS!" or "Ams!", chunks cb00..cb31) into the
// cartridge pages, then empties the lower ROM and upper slot 0, which the cartridge
// replaces; flag 1 also empties upper slot 7 so that the cartridge's own disc ROM
// answers there. False, with nothing changed, for a file that is not a cartridge or
// holds no bank 0; a file cut short (a page chunk running past its end) is refused too,
// its reason on the console. The chunks are walked to the end of the file: a RIFF size
// that is not the file's, and bytes after the last chunk (a transfer's padding, a chunk
// of another kind running past the end), are said on an ordinary console line.
bool Core_File_Load_CPR_Cartridge(const uint8_t* bytes, uint32_t length, uint16_t flag);
// Why the last cartridge load was refused (empty after one that was taken).
const char* Core_File_Cartridge_Refusal();
// What the last cartridge taken said besides its pages, without its "\r\n" (empty when
// nothing): bytes passed over after its chunks, a RIFF size that is not the file's.
const char* Core_File_Cartridge_Note();
// Clears the cartridge record and fills the 32 pages with 0xFF.
void Core_File_Unload_Cartridge();
void Core_File_Get_Cartridge_Info(CartridgeInfo* out);
// 0 not a snapshot; 1 a snapshot ("MV - SNA" / "MV - SNP", version 1 to 3); 2 a
// version-2 snapshot carrying this program's private "BRLW" chunk.
uint8_t Core_File_Check_SNA(const uint8_t* bytes, uint32_t length);
// The whole file checked as Core_File_Load_SNA checks it before changing anything, and
// nothing changed: 0, with the console line saying why, for a file the load would
// refuse; 2 when the load takes this program's private "BRLW" chunk (which brings the
// drives' disks and the tape), else 1. A caller that stops or resets the machine for a
// load asks this first, so that a refused file leaves it running.
uint8_t Core_File_Verify_SNA(const uint8_t* bytes, uint32_t length);
// Restores the whole machine from a snapshot (header registers, 64/128 KB dump or MEM0..
// MEM8 chunks, the "CPC+" chunk, and this program's "BRLW" chunk with the complete state).
// The file is checked whole before anything changes: 0 with a console line, and the
// machine as it was, for a file that is not a snapshot, whose memory is cut short or
// that does not hold together; 1 loaded. Bytes after the memory and the chunks that fit
// (a transfer's padding, a chunk whose size runs past the end of the file) are passed
// over, said on an ordinary console line. hard_reset 1: the machine is powered on again (Core_Hard_Reset)
// once the file has passed, before it takes the file's state; 0: the state is set over
// the running machine.
uint8_t Core_File_Load_SNA(const uint8_t* bytes, uint32_t length, uint8_t hard_reset);
// What the last snapshot check (Core_File_Verify_SNA) or load said, without its "\r\n":
// why it was refused (empty after one taken), and what of a taken file was passed over
// (empty when nothing was).
const char* Core_File_Snapshot_Refusal();
const char* Core_File_Snapshot_Note();
// Writes a snapshot of the machine (version 2, version 3 on the Plus, with the "BRLW"
// chunk). Returns its size; 0 with nothing written when `capacity` is below it. With a
// null buffer, returns the size it needs. A snapshot larger than Core_File_Largest
// (File_Kind_SNA), which no loader would take back, is never written: 0, with a line.
uint32_t Core_File_Write_SNA(uint8_t* buffer, uint32_t capacity);
// The largest file of a kind (File_Kind_*) that the core can take, derived from the
// format, so that a larger one is refused before it is read: disk images by their
// format, a tape of four hours, a cartridge of 32 pages, a binary filling the base RAM,
// a snapshot of the largest machine with both drives and the deck at their largest.
// File_Kind_Unknown gives the largest of all kinds.
uint64_t Core_File_Largest(uint16_t kind);

// ---------------------------------------------------------------------------
// Tape.
// ---------------------------------------------------------------------------

#pragma pack(push, 1)
// A CPC file header as it stands in a tape header record (record bytes 1-28, pads
// zero) and as decoded from an AMSDOS header; the front end's tape tools read it too.
struct TapeHeader {
  char Name[16];  // NUL bytes become spaces
  uint8_t Block;
  uint8_t Last;
  uint8_t Type;
  uint8_t Pad_1;
  uint16_t Data_Length;
  uint16_t Load;
  uint8_t First;
  uint8_t Pad_2;
  uint16_t Logical_Length;
  uint16_t Entry;
  uint16_t Checksum;  // the stored CRC
};
#pragma pack(pop)
static_assert(sizeof(TapeHeader) == 32, "TapeHeader is a 32-byte record");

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
// A WAV file of 8-bit mono samples at 44,100 Hz is copied unchanged; any other PCM
// recording (16, 24 or 32 bits, float, stereo, another rate) is turned into such an image
// with a console line, and one the deck cannot take is refused with the reason. A file
// written to a pipe or cut short (a data length of 0, 0xFFFFFFFF or past the end) gives
// the samples it holds, and a RIFF size that disagrees is passed over, with a console line.
bool Core_Tape_Load_WAV_File(const TapeLoadRequest* request, TapeInfo* info);
// What the deck makes of a WAV file, read by the core's one chunk walker and format check,
// for the loaders and the tape tools (never on the machine's run).
struct TapeWavVerdict {
  uint32_t RIFF_Size, Fmt_Size;
  uint16_t Format, Channels;  // the "fmt " chunk as it stands
  uint32_t Sample_Rate, Byte_Rate;
  uint16_t Block_Align, Bits_Per_Sample;
  uint16_t Sub_Format;   // the extensible format's own (1 PCM, 3 float), else 0
  uint32_t Data_Size;    // the samples taken: the data chunk's length, or its whole frames up to
                         // the file's end when that length is 0, 0xFFFFFFFF or past the end
  uint32_t Data_Size_Said;  // the data chunk's length as the header gives it
  uint32_t Data_Offset;  // of its first sample in the file
  uint8_t Header_Read;   // 1: both chunk headers found
  uint8_t Mended;        // 1: the header's data or RIFF size disagreed with the file (said in Line)
  uint8_t Taken;         // 1: the deck takes the file
  uint8_t Converted;     // 1: taken, its samples turned into 8-bit mono 44,100 Hz ones
  const char* Reason;    // why not taken: a short French text, "" when taken
  // The console lines ("\r\n" ended each): the refusal; or the mended header's and the
  // conversion's, each when there is one; "" for a file taken as it stands.
  char Line[512];
  // The mended header's line alone, whether the deck takes the file or not; "" otherwise.
  char Mend_Line[320];
};
// The verdict on a file of `size` bytes (all fields cleared first); true when taken.
bool Core_Tape_WAV_Check(const uint8_t* bytes, uint32_t size, TapeWavVerdict* verdict);
// As Core_Tape_Load_WAV_File, its refusal or conversion line given in *verdict for the
// caller to say instead of queued on the core's console.
bool Core_Tape_Load_WAV_File_Said(const TapeLoadRequest* request, TapeInfo* info, TapeWavVerdict* verdict);
// The deck's WAV image of a taken file: a copy when it is 8-bit mono 44,100 Hz, else its
// conversion, with a 44-byte header. Null when refused or short of memory. The block is
// the caller's, released with Core_Tape_WAV_Free_Image.
uint8_t* Core_Tape_WAV_Deck_Image(const uint8_t* bytes, uint32_t size, uint32_t* image_size);
void Core_Tape_WAV_Free_Image(uint8_t* image);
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

uint64_t Core_Get_Counter_1Mhz();
// Z80 clock cycles (half clocks / 2).
uint64_t Core_Get_Counter_CPU();
uint64_t Core_Get_Counter_Frame_Per_Second();
uint64_t Core_Get_Counter_Period_HBL();
uint64_t Core_Get_Counter_Period_Interruption();
uint64_t Core_Get_Counter_Period_VBL();
uint16_t Core_Get_Counter_line_Per_Frame();

// The next tick runs the machine step of the new CRTC type; nothing is reset. A type
// above 4 is ignored.
void Core_Change_CRTC(uint8_t type, uint8_t version);
// Monitor type; on the Plus (CRTC type 3) the colour or grey table is picked again.
void Core_Change_Type_Screen(uint8_t type);
// Single configuration values; each returns the value stored.
uint32_t Core_Mapping_Joystick(uint8_t value);
uint32_t Core_Mapping_Keyboard(uint8_t value);
uint32_t Core_Set_State_Joystick(uint8_t value);
