// Frame presentation: a 768 x 540 window cut out of the core's 1024 x 350 frame buffer,
// each emulated line doubled in height, scaled to the picture area's height and centred
// across it, shown in the main window's video view.
#pragma once

#include <cstdint>
#include <functional>

#include "host/ui.h"

constexpr uint16_t Video_Bitmap_Width = 768;
constexpr uint16_t Video_Bitmap_Height = 540;
constexpr uint32_t Video_Screen_Bytes = 0x195000;  // 768 x 540 pixels of 32 bits
constexpr int Core_Frame_Width = 1024;
constexpr int Core_Frame_Lines = 350;

// The picture in system memory (tracked allocator, category 9); allocated by the first
// machine initialisation, kept across runs, freed when the main window goes.
extern uint32_t* Video_Screen_Pixels;
// 1 while the main window fills the screen.
extern uint32_t App_Fullscreen;

// Where the picture is drawn in the video view, for a client size and a scale.
struct Video_Geometry {
  float scale = 1;
  host::Rect_F destination;
};
// s = h / 540 (times zoom / 100 at creation); left = (w - 768 s) / 2 when w > 768, else 0;
// the destination is 1080 s high, so only bitmap rows 0..269 fall inside the window.
Video_Geometry Video_Compute_Geometry(int width, int height, uint16_t zoom_percent);

// First column copied: OFFSET_X, 16 pixels less for the Plus ASIC (CRTC type 3) and the
// monitor settings above 1.
int Video_Start_Column(uint16_t offset_x, uint8_t crtc_type, uint8_t monitor);
// Copies the visible window of `frame` into `pixels` (768 x 540). A row whose source
// line lies outside the frame buffer, and the parts of a run that would pass either end
// of it, are black; rows 350 and below are black. `opaque` sets the fourth byte of every
// pixel written (the form a view draws as is).
void Video_Copy_Frame(const uint32_t* frame, uint32_t* pixels, uint16_t offset_x, uint16_t offset_y,
                      uint8_t crtc_type, uint8_t monitor, bool opaque = false);

// The opaque copy into a buffer of the view, written knowing what it holds already.
// With `black_done` the buffer was last written by this copy with the same offsets, CRTC
// type and monitor (the same Video_Copy_Layout): its black parts are left as they are.
// With `newest` (the newest frame on show, written with the same layout) the rows where
// the copy differs from it are returned as [top, bottom); without, all rows. With both,
// outside `pixels_differ` the buffer holds the newest frame's rows: only those that
// changed are written.
host::Video_Rows Video_Copy_Frame_Compared(const uint32_t* frame, uint32_t* pixels, bool black_done,
                                           const uint32_t* newest, uint16_t offset_x, uint16_t offset_y,
                                           uint8_t crtc_type, uint8_t monitor,
                                           host::Video_Rows pixels_differ = {0, Video_Bitmap_Height});
// The tag of the copy's arrangement for those settings (never 0).
uint64_t Video_Copy_Layout(uint16_t offset_x, uint16_t offset_y, uint8_t crtc_type, uint8_t monitor);

// Takes the client size of the video view and the presentation settings (with
// ZOOM_VIDEO); 1 when the picture can be shown, 0 after a failure already reported.
int32_t Initialisation_ressource_graphique(host::Window owner, int video_id);
// Shows the frame when the resources exist, copied once, into the view's own buffer;
// callable from any thread.
void Video_Present_Frame(const uint32_t* frame);
// The two halves of it, for a separate video thread: the emulation thread captures the
// frame it has just ended (nothing else writes the frame buffer), the video thread shows
// the last capture.
void Video_Capture_Frame(const uint32_t* frame);
void Video_Show_Screen();
// Runs `write`, which changes the machine's frame buffer from another thread than the
// emulation thread (a rewind step while paused), while no presentation reads it: a
// redraw asked for a moment before may still be copying it.
void Video_With_Frame_Held(const std::function<void()>& write);
// The picture area changed size: the geometry again, without ZOOM_VIDEO. 0 when no
// resources exist.
int32_t Video_Resize_Screen(int width, int height);
void Video_Release_Screen_Resources();
// The settings the presentation reads (offsets, CRTC type, monitor, filter) copied from
// the live settings; on the window thread whenever they may have changed.
void Video_Refresh_Settings();
// The geometry in use (tests and the status of the window).
Video_Geometry Video_Current_Geometry();
bool Video_Resources_Exist();
