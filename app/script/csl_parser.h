// The CSL script language: its commands by name and number, and the reading of one
// command line into a command and up to three arguments. Script files are 8-bit text;
// the parser works on bytes and never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct CslCommandEntry {
  uint16_t Id;       // 1..29, 0 for the end marker
  const char* Name;  // lower case
};

enum Csl_Command : uint16_t {
  Csl_None = 0,
  Csl_Reset = 1,
  Csl_Crtc_Select = 2,
  Csl_Disk_Insert = 3,
  Csl_Disk_Dir = 4,
  Csl_Tape_Insert = 5,
  Csl_Tape_Dir = 6,
  Csl_Tape_Play = 7,
  Csl_Tape_Stop = 8,
  Csl_Tape_Rewind = 9,
  Csl_Snapshot_Load = 10,
  Csl_Snapshot_Dir = 11,
  Csl_Key_Delay = 12,
  Csl_Key_Output = 13,
  Csl_Key_From_File = 14,
  Csl_Wait = 15,
  Csl_Wait_Driveonoff = 16,
  Csl_Wait_Vsyncoffon = 17,
  Csl_Screenshot_Name = 18,
  Csl_Screenshot_Dir = 19,
  Csl_Screenshot = 20,
  Csl_Snapshot_Name = 21,
  Csl_Snapshot = 22,
  Csl_Csl_Load = 23,
  Csl_Wait_Ssm0000 = 24,
  Csl_Keyboard_Write = 25,
  Csl_Cpc_Model = 26,
  Csl_Memory_Exp = 27,
  Csl_Rom_Dir = 28,
  Csl_Rom_Config = 29,
};

// The 29 commands in id order, then the end marker (id 0, empty name). The key tokens
// of typed text are Key_Token_Table (app/machine/type_text.h), which the typist reads.
constexpr size_t Csl_Command_Count = 30;
extern const CslCommandEntry Csl_Command_Table[Csl_Command_Count];

// `line` is one script line's command text (already cut before its first ";"). The
// command word (first run of non-blanks, tabs dropped, letters compared in lower case)
// gives the id, 0 when it is no command. The arguments, emptied first, are the blank-
// separated words after it, each either up to the next blank or, when it starts with an
// apostrophe, up to the next apostrophe; every blank ends one (two blanks make an empty
// one), a fourth and later are ignored, and apostrophes and tabs are removed from each.
uint16_t CSL_Parse_Line(const std::string& line, std::string& arg1, std::string& arg2, std::string& arg3);

// The command text of one line read from a script: a carriage return at its end
// dropped, everything from its first ";" on (a comment) cut off.
std::string CSL_Command_Text(std::string line);

// Non-empty and made of the digits 0-9 only.
bool CSL_Is_Number(const std::string& text);
// The letters A-Z of `text` in lower case.
std::string CSL_Lower(std::string text);
