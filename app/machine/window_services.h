// What the main window asks of the emulation run and of the sound and picture output.
// The window does not own the run: the start-up points these at the real routines, and
// tests point them at recorders. Until then each does the least that keeps the window
// consistent on its own (a pause flag, nothing else).
#pragma once

#include <cstdint>

struct Window_Services {
  void (*emu_start)();                 // start or restart the run
  void (*emu_stop)();
  void (*toggle_pause)(int mode);      // mode 1 only from a stop
  uint32_t (*paused)();                // 1 while paused
  bool (*running)();                   // an emulation run exists
  uint32_t (*stop_requested)();        // 1 after a stop until the next machine start
  void (*save_media_on_exit)();        // written disks and a recorded tape back to their files
  void (*apply_init_params)();         // rebuild the core's general data from the settings
  void (*set_volume)(float volume);    // sound generator voices, 0..1
  void (*set_tape_volume)(float volume);
  void (*sync_psg_cursors)();          // after leaving maximum speed the rings are re-aligned
  uint32_t (*sync_speed)();            // 1 real-time pacing, 0 maximum speed
  void (*set_sync_speed)(uint32_t enabled);
  uint32_t (*sound_enabled)();         // 1 while sound plays
  void (*set_sound_enabled)(uint32_t enabled);
  void (*start_tape_voice)();          // PLAY: the tape's sound and its cursor
  void (*stop_tape_voice)();
  void (*stop_tape_sound)();           // a fresh stopped tape voice, winding flags cleared
  void (*save_tape_image)(bool box);   // writes the recorded tape while a save is pending; box: a failure said in a box
  void (*frame_ready)();               // redraw the last frame (paused picture)
  void (*video_resize)(int width, int height);  // the picture area changed size
  void (*timelapse_step)(int direction);        // -1 back, +1 forward through the rewind ring
  void (*release_output)();            // sound engine and picture resources at exit
  void (*close_window)();              // the user closes the main window: the way out
};

// Every entry is always callable (never null).
extern Window_Services Window_Emu;
// Back to the stand-ins (between tests).
void Window_Services_Reset();
