// The numbers the main window and what draws into it agree on: the ids of the window's
// children and the commands of its toolbar buttons. The run, the picture and the scripts
// name them without reaching the window itself.
#pragma once

// Control ids of the main window.
enum : int {
  Main_Toolbar_Id = 1,
  Main_Video_Id = 2,
  Main_Status_Id = 3,
  Main_Gauge_Id = 4,        // the CPU_Free gauge, over the status bar's first part
  Main_Tape_Window_Id = 5,  // the tape counter, over the toolbar
};

// Toolbar commands.
enum : int {
  Cmd_Restart = 990, Cmd_Settings = 992, Cmd_Drive_A = 995, Cmd_Drive_B = 996, Cmd_Tape = 997,
  Cmd_Rec = 998, Cmd_Play = 999, Cmd_Stop = 1000, Cmd_Rewind = 1001, Cmd_Fast_Forward = 1002,
  Cmd_Pause = 1003, Cmd_Tools = 1004, Cmd_About = 1005, Cmd_Keyboard = 1006, Cmd_Joystick = 1007,
  Cmd_Sound = 1008, Cmd_Snapshot = 1009, Cmd_Cartridge = 1010, Cmd_CSL = 1011, Cmd_File = 1012,
  Cmd_Unused = 1013,
};
