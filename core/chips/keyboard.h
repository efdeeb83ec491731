// The CPC keyboard matrix (10 rows of 8 keys, bit 0 = pressed), rebuilt once per frame
// from the host's key states through a table of 168 key-map entries, and the joystick
// lines of row 9.
//
// The front end reports host keys by Windows virtual-key code (Core_Key_Write_State) and
// fills the key map with the host key and modifier condition that type each character
// on its layout (Core_Key_Write_MAP). Two mapping modes build the matrix:
//   0 by position: a host key presses the CPC key at the same place on the keyboard,
//     through one table per host layout (Host_Keyboard_Layout 0..10);
//   1 by character: a character typed on the host presses the CPC key bearing it, with
//     the CPC Shift set to suit, through one table per CPC country (CPC_Country 0..3).
//
// What the machine step calls: Key_Scan_Matrix(Keyboard_Matrix) on the tick after a
// frame ended; Core_Hard_Reset and Core_Soft_Reset call Key_Reset().
#pragma once

#include <atomic>
#include <cstdint>

constexpr int Key_Map_Size = 168;
constexpr int Key_Character_Entries = 134;  // entries 0..133 hold CPC characters

// Entries of the special host keys (their ids are Windows virtual-key codes).
enum : uint8_t {
  Key_Entry_Del = 144,  // the CPC DEL key (row 9 bit 7)
  Key_Entry_Tab = 145,
  Key_Entry_Return = 146,
  Key_Entry_Shift = 147,
  Key_Entry_Control = 148,
  Key_Entry_Alt = 149,
  Key_Entry_Caps_Lock = 150,
  Key_Entry_Escape = 151,
  Key_Entry_Left = 152,
  Key_Entry_Up = 153,
  Key_Entry_Right = 154,
  Key_Entry_Down = 155,
  Key_Entry_Delete = 156,  // the CPC CLR key
  Key_Entry_Keypad_0 = 157,  // 157..166: keypad 0..9
  Key_Entry_Keypad_Point = 167,
};

#pragma pack(push, 1)
struct KeyMapEntry {
  uint16_t Id;  // CPC character (entries 0..133) or virtual-key code (144..167)
  uint16_t Reserved;
  uint32_t Host_Key;  // virtual-key code of the host key; 0 until the front end sets it
  uint8_t Condition;  // 0..6, see Key_Map_Entry_Pressed
  uint8_t Reserved_2[3];
};
#pragma pack(pop)
static_assert(sizeof(KeyMapEntry) == 12, "KeyMapEntry is a 12-byte record");

// Joystick lines (1 = active), in this order.
enum : int {
  Joystick_Up = 0,
  Joystick_Down,
  Joystick_Left,
  Joystick_Right,
  Joystick_Fire_1,
  Joystick_Fire_2,
  Joystick_Fire_3,
  Joystick_Line_Count
};

extern KeyMapEntry Key_Map[Key_Map_Size];
extern uint8_t Keyboard_Matrix[16];  // rows 0..9 used, the rest 0xFF
extern std::atomic<uint8_t> Host_Key_State[256];
extern std::atomic<uint8_t> Keyboard_Row_Read_Count[10];
extern uint32_t Joystick_Lines[Joystick_Line_Count];

// The machine's 1 MHz counter, returned by Core_Key_Direct_Read (null reads as 0), and
// the Plus I/O page image (#4000-#7FFF) that receives the analogue joystick (null: none).
extern const std::atomic<uint64_t>* Key_Counter_1Mhz_Link;
extern uint8_t* Key_ASIC_Page_Link;

void Key_Scan_Matrix(uint8_t* matrix);
uint8_t Key_Build_Matrix_Row(int row);
// 1 when the entry's host key is down with its modifier condition met.
uint8_t Key_Map_Entry_Pressed(int entry);
// 0 when the CPC Shift must be pressed (mapping by character).
uint8_t Key_Test_Shift_Free();
void Key_Update_Joystick_Lines();
void Key_Reset();

// The entry whose id is the character, or -1.
int Key_Find_Entry(uint16_t id);
