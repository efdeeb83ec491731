// What the run, the media, the scripts and the sound tell the main window. They sit below
// it and never call it: they raise these, and the window, which alone knows what each
// means for its menu, toolbar and status bar, answers them. The window fills the table in
// as soon as its code is part of the program (main_window.cpp); until then, and in
// programs without it, every entry does nothing. Entries are always callable (never null).
#pragma once

#include <cstdint>
#include <string>

struct Window_Events {
  void (*media_status)();                                 // the status bar's media part: disks and tape changed
  void (*menu_initialize)();                              // menu, ticks and toolbar brought in line with the settings
  void (*reset_side_b)(uint32_t drive);                   // the drive's side-B item for the disk now in it
  void (*side_b)(uint32_t drive, int mode);               // a menu tick and its setting: 0 invert, 1 tick, 2 untick
  void (*disk_protection)(uint32_t drive, int mode);
  void (*disk_backup)(uint32_t drive, int mode);
  void (*drive_image)(uint32_t drive, int activity);      // a drive light on the toolbar
  void (*tape_image)(int force);                          // the deck's picture on the toolbar
  void (*play_image)();                                   // the transport buttons follow their states
  void (*rec_image)();
  void (*stop_image)();
  void (*rewind_image)();
  void (*fast_forward_image)();
  void (*status_text)(int part, const std::string& text);  // a part of the status bar
  void (*sound_state)(uint32_t on);                       // sound on or off, with its picture
  void (*command)(int id);                                // a toolbar command, as its button runs it
  void (*run_started)();                                  // a run's machinery is up: the command line's requests
  void (*serve_watched_files)();                          // the file watch saw a loaded file rewritten
  void (*close)();                                        // the way out, when no run takes the window's close
};

extern Window_Events Window_Notify;
