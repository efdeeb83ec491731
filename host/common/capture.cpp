// Pictures of windows. The common version draws the model itself, for backends without
// a toolkit (the headless one): what a test can check is where the video views and their
// frames fall.

#include <algorithm>
#include <cmath>

#include "host/backend.h"
#include "host/loop.h"
#include "host/ui.h"

namespace host {
namespace {

constexpr uint32_t Dialog_Colour = 0xF0F0F0;

// The frame stretched over its destination (nearest pixel, as a view without smoothing
// shows it), cut to the view's rectangle at (left, top) of the picture.
void Draw_Video(Window_Picture& out, const Rect_I& view, const Video_Frame& f, int top_offset) {
  const int x0 = std::max(0, view.x), y0 = std::max(0, view.y + top_offset);
  const int x1 = std::min(out.width, view.x + view.width), y1 = std::min(out.height, view.y + top_offset + view.height);
  const float dw = f.destination.right - f.destination.left, dh = f.destination.bottom - f.destination.top;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      uint32_t colour = 0;
      if (f.width > 0 && f.height > 0 && dw > 0 && dh > 0) {
        const float vx = static_cast<float>(x - view.x) + 0.5f, vy = static_cast<float>(y - view.y - top_offset) + 0.5f;
        const float u = (vx - f.destination.left) / dw, v = (vy - f.destination.top) / dh;
        if (u >= 0 && u < 1 && v >= 0 && v < 1) {
          const int sx = std::min(f.width - 1, static_cast<int>(u * static_cast<float>(f.width)));
          const int sy = std::min(f.height - 1, static_cast<int>(v * static_cast<float>(f.height)));
          colour = f.pixels[static_cast<size_t>(sy) * f.width + sx] & 0xFFFFFF;
        }
      }
      out.pixels[static_cast<size_t>(y) * out.width + x] = colour;
    }
  }
}

}  // namespace

bool Backend::Capture(Window window, int control, bool with_menu, Window_Picture& out) {
  detail::Window_View wv;
  if (!detail::Window_Snapshot(window, wv)) return false;
  Video_Frame frame;
  if (control != 0) {
    if (!Control_Exists(window, control)) return false;
    const Rect_I r = Control_Rect(window, control);
    if (r.width <= 0 || r.height <= 0) return false;
    out.width = r.width;
    out.height = r.height;
    out.pixels.assign(static_cast<size_t>(r.width) * r.height, Dialog_Colour);
    if (Control_Kind(window, control) == Kind::Video_View && Video_Copy_Last_Frame(window, control, frame)) {
      Draw_Video(out, {0, 0, r.width, r.height}, frame, 0);
    }
    return true;
  }
  const int band = with_menu && wv.has_menu ? Model_Menu_Height : 0;
  if (wv.width <= 0 || wv.height <= 0) return false;
  out.width = wv.width;
  out.height = wv.height + band;
  out.pixels.assign(static_cast<size_t>(out.width) * out.height, Dialog_Colour);
  for (int id : detail::Control_Ids(window)) {
    if (Control_Kind(window, id) != Kind::Video_View || !Control_Visible(window, id)) continue;
    if (Video_Copy_Last_Frame(window, id, frame)) Draw_Video(out, Control_Rect(window, id), frame, band);
  }
  return true;
}

bool Window_Capture(Window window, int control, bool with_menu, Window_Picture& out) {
  bool ok = false;
  Window_Picture picture;
  Run_On_UI([&] { ok = Current_Backend().Capture(window, control, with_menu, picture); });
  if (!ok) return false;
  out = std::move(picture);
  return true;
}

}  // namespace host
