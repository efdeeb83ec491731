/*
 * Copies the core's frame buffer into the screen bitmap and hands it to the host for display. The
 * settings that shape a frame (offsets, CRTC type, monitor, filter) and the destination geometry
 * live in one Presentation behind g_mutex. Each frame takes a snapshot of it, so the emulation
 * thread never reads the settings themselves. A second mutex serialises every write or showing of
 * the bitmap pixels. Each copy takes one contiguous run of the frame per bitmap row, forces the
 * fourth byte to FF and fills black where the run leaves the frame. The compared path also reports
 * which rows changed. Nothing is shown until Initialisation_ressource_graphique has succeeded.
 */
#include "app/video/video_out.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <mutex>

#include "app/base/console.h"
#include "app/base/format.h"
#include "app/config/settings.h"
#include "host/host.h"

uint32_t* Video_Screen_Pixels = nullptr;
uint32_t App_Fullscreen = 0;

namespace {

// What a presenting thread reads, copied from the settings on the window thread. The
// emulation thread takes the lock once per frame.
struct Presentation {
  uint16_t offset_x = 173, offset_y = 55;
  uint8_t crtc_type = 0, monitor = 0;
  bool smooth = true;
  bool resources = false;
  host::Window window = 0;
  int video_id = 0;
  Video_Geometry geometry;
};

std::mutex g_mutex;
Presentation g_state;
// Held while the screen bitmap is written or handed to the host: with a video thread
// the emulation thread captures a frame while the video thread may be showing the last.
std::mutex g_pixels_mutex;

// The copy is made under the lock, so callers use the snapshot unlocked.
Presentation Current_Presentation() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_state;
}

// Callers hold g_pixels_mutex. The row stride equals the bitmap width.
void Show_Locked(const Presentation& p) {
  if (!p.resources) return;
  host::Video_Present(p.window, p.video_id, Video_Screen_Pixels, Video_Bitmap_Width, Video_Bitmap_Height,
                      Video_Bitmap_Width, p.geometry.destination, p.smooth);
}

}  // namespace

Video_Geometry Video_Compute_Geometry(int width, int height, uint16_t zoom_percent) {
  Video_Geometry g;
  // The scale fits the client height to the bitmap height and is then multiplied by zoom / 100
  // when zoom is nonzero: zoom 50 halves it. The picture is centred horizontally only when the
  // client is wider than the bitmap.
  g.scale = static_cast<float>(height) / static_cast<float>(Video_Bitmap_Height);
  if (zoom_percent != 0) g.scale *= static_cast<float>(zoom_percent) / 100.0f;
  const float left = width > Video_Bitmap_Width ? (static_cast<float>(width) - Video_Bitmap_Width * g.scale) * 0.5f : 0.0f;
  g.destination = host::Rect_F{left, 0.0f, left + Video_Bitmap_Width * g.scale, 1080.0f * g.scale};
  return g;
}

int Video_Start_Column(uint16_t offset_x, uint8_t crtc_type, uint8_t monitor) {
  // CRTC type 3 or a monitor above 1 starts 16 columns earlier: offset 173 gives 157.
  return (crtc_type == 3 || monitor > 1) ? static_cast<int>(offset_x) - 16 : static_cast<int>(offset_x);
}

namespace {

// dst[i] = src[i] with the fourth byte set: four pixels at a time where SSE2 exists (the
// compiler leaves this loop scalar for fear that the two runs overlap).
void Copy_Opaque(uint32_t* __restrict dst, const uint32_t* __restrict src, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // OR-ing 0xFF000000 sets the fourth byte and leaves the other three unchanged; the scalar loop
  // finishes the last 0 to 3 pixels.
  const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(v, fourth));
  }
#endif
  for (; i < n; ++i) dst[i] = src[i] | 0xFF000000u;
}

// Whether the opaque form of `src` differs from `old`; with Write, `dst` gets that form too.
template <bool Write>
bool Opaque_Differs(uint32_t* __restrict dst, const uint32_t* __restrict src, const uint32_t* old, size_t n) {
  size_t i = 0;
  uint32_t differs = 0;
#if defined(__SSE2__)
  const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  __m128i any = _mm_setzero_si128();
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), fourth);
    any = _mm_or_si128(any, _mm_xor_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(old + i))));
    if constexpr (Write) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
  }
  // The comparison with zero yields 0xFFFF only when every byte of the accumulated XOR is zero,
  // that is, when no pixel differed. The scalar tail then ORs its own XORs on top.
  differs = _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF ? 1u : 0u;
#endif
  for (; i < n; ++i) {
    const uint32_t v = src[i] | 0xFF000000u;
    differs |= v ^ old[i];
    if constexpr (Write) dst[i] = v;
  }
  return differs != 0;
}

template <bool Opaque>
void Copy_Frame(const uint32_t* frame, uint32_t* pixels, int64_t column, uint16_t offset_y) {
  constexpr int64_t Frame_Elements = static_cast<int64_t>(Core_Frame_Width) * Core_Frame_Lines;
  constexpr uint32_t Black = Opaque ? 0xFF000000u : 0u;
  for (int r = 0; r < Video_Bitmap_Height; ++r) {
    uint32_t* row = pixels + static_cast<size_t>(r) * Video_Bitmap_Width;
    // Bitmap row r reads frame line offset_y + r. Rows below the frame's last line are filled with
    // black, which is 0 or opaque black depending on Opaque.
    const int64_t line = static_cast<int64_t>(offset_y) + r;
    if (r >= Core_Frame_Lines || line >= Core_Frame_Lines) {
      std::fill_n(row, Video_Bitmap_Width, Black);
      continue;
    }
    // One contiguous run, as the frame buffer lies in memory; what falls outside it is black.
    const int64_t first = line * Core_Frame_Width + column;
    const int64_t from = std::max<int64_t>(first, 0);
    const int64_t to = std::min<int64_t>(first + Video_Bitmap_Width, Frame_Elements);
    const int64_t skip = from - first;
    if (skip > 0) std::fill_n(row, std::min<int64_t>(skip, Video_Bitmap_Width), Black);
    if (to > from) {
      const uint32_t* src = frame + from;
      uint32_t* dst = row + skip;
      const int64_t n = to - from;
      if constexpr (Opaque) {
        Copy_Opaque(dst, src, static_cast<size_t>(n));
      } else {
        std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(uint32_t));
      }
    }
    // Whatever the clamped run did not reach at the row's end is filled with black. When skip
    // alone exceeds the width, nothing is copied and nothing more is filled.
    const int64_t done = skip + std::max<int64_t>(to - from, 0);
    if (done < Video_Bitmap_Width) std::fill_n(row + done, Video_Bitmap_Width - done, Black);
  }
}

}  // namespace

host::Video_Rows Video_Copy_Frame_Compared(const uint32_t* frame, uint32_t* pixels, bool black_done,
                                           const uint32_t* newest, uint16_t offset_x, uint16_t offset_y,
                                           uint8_t crtc_type, uint8_t monitor, host::Video_Rows pixels_differ) {
  constexpr int64_t Frame_Elements = static_cast<int64_t>(Core_Frame_Width) * Core_Frame_Lines;
  constexpr uint32_t Black = 0xFF000000u;
  const int64_t column = Video_Start_Column(offset_x, crtc_type, monitor);
  // Top starts at the height and bottom at 0, so rows stays empty (bottom not above top) until a
  // row changes.
  host::Video_Rows rows{Video_Bitmap_Height, 0};
  for (int r = 0; r < Video_Bitmap_Height; ++r) {
    uint32_t* row = pixels + static_cast<size_t>(r) * Video_Bitmap_Width;
    const int64_t line = static_cast<int64_t>(offset_y) + r;
    // Black parts depend on the layout alone: the same in every frame of it.
    if (r >= Core_Frame_Lines || line >= Core_Frame_Lines) {
      // With black_done, the buffer was last filled with this same layout, so its black parts are
      // already in place and are skipped.
      if (!black_done) std::fill_n(row, Video_Bitmap_Width, Black);
      continue;
    }
    const int64_t first = line * Core_Frame_Width + column;
    const int64_t from = std::max<int64_t>(first, 0);
    const int64_t to = std::min<int64_t>(first + Video_Bitmap_Width, Frame_Elements);
    const int64_t skip = from - first;
    if (skip > 0 && !black_done) std::fill_n(row, std::min<int64_t>(skip, Video_Bitmap_Width), Black);
    if (to > from) {
      const uint32_t* src = frame + from;
      uint32_t* dst = row + skip;
      const size_t n = static_cast<size_t>(to - from);
      const uint32_t* old = newest + static_cast<size_t>(r) * Video_Bitmap_Width + skip;
      // Without a same-layout newest buffer there is nothing to compare against: every row is
      // copied, and all rows are reported.
      if (newest == nullptr) {
        Copy_Opaque(dst, src, n);
      } else if (black_done && (r < pixels_differ.top || r >= pixels_differ.bottom)) {
        // The buffer holds the frame on show's row already: written only if it changed.
        if (Opaque_Differs<false>(nullptr, src, old, n)) {
          Copy_Opaque(dst, src, n);
          // Rows are visited in ascending order, so the last changed row sets the bottom.
          rows.top = std::min(rows.top, r);
          rows.bottom = r + 1;
        }
      } else if (Opaque_Differs<true>(dst, src, old, n)) {
        rows.top = std::min(rows.top, r);
        rows.bottom = r + 1;
      }
    }
    const int64_t done = skip + std::max<int64_t>(to - from, 0);
    if (done < Video_Bitmap_Width && !black_done) std::fill_n(row + done, Video_Bitmap_Width - done, Black);
  }
  if (newest == nullptr) return host::Video_Rows{0, Video_Bitmap_Height};
  // An empty Video_Rows means that nothing differs from the frame on show.
  return rows.bottom > rows.top ? rows : host::Video_Rows{};
}

uint64_t Video_Copy_Layout(uint16_t offset_x, uint16_t offset_y, uint8_t crtc_type, uint8_t monitor) {
  const auto column = static_cast<uint32_t>(Video_Start_Column(offset_x, crtc_type, monitor));
  // The top bit makes every key nonzero. The start column (wrapped to 32 bits when negative) sits
  // above bit 16 and offset_y in the low 16 bits. Layouts that give the same column and offset_y
  // share a key, since they copy identically: column 157 with offset_y 55 gives 2^63 | 157 << 16 |
  // 55.
  return (uint64_t{1} << 63) | (uint64_t{column} << 16) | offset_y;
}

void Video_Copy_Frame(const uint32_t* frame, uint32_t* pixels, uint16_t offset_x, uint16_t offset_y,
                      uint8_t crtc_type, uint8_t monitor, bool opaque) {
  const int64_t column = Video_Start_Column(offset_x, crtc_type, monitor);
  if (opaque) {
    Copy_Frame<true>(frame, pixels, column, offset_y);
  } else {
    Copy_Frame<false>(frame, pixels, column, offset_y);
  }
}

void Video_Refresh_Settings() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_state.offset_x = Setting_Offset_X;
  g_state.offset_y = Setting_Offset_Y;
  g_state.crtc_type = Setting_Crtc_Type;
  g_state.monitor = Setting_Monitor;
  // Smoothing is on only when the filter setting is exactly 1.
  g_state.smooth = Setting_Video_Filter == 1;
}

int32_t Initialisation_ressource_graphique(host::Window owner, int video_id) {
  // Resources are released first, so a failed call leaves none in force.
  Video_Release_Screen_Resources();
  if (owner == 0 || host::Control_Kind(owner, video_id) != host::Kind::Video_View) {
    Console_Print(">> Initialisation_ressource_graphique >> Erreur creation ressource Qt - Code erreur : " +
                      std::to_string(-2147467259) + "\r\n",
                  true, true);
    App_Show_Error_Box(owner, "Erreur création de la ressource graphisme Qt");
    return 0;
  }
  const host::Rect_I client = host::Control_Rect(owner, video_id);
  Setting_Screen_Width = static_cast<uint16_t>(client.width);
  Setting_Screen_Height = static_cast<uint16_t>(client.height);
  // This must come before the lock below: Video_Refresh_Settings takes g_mutex itself, and
  // std::mutex cannot be taken twice by one thread.
  Video_Refresh_Settings();
  std::lock_guard<std::mutex> lock(g_mutex);
  // Here the geometry applies Setting_Zoom_Video.
  g_state.geometry = Video_Compute_Geometry(client.width, client.height, Setting_Zoom_Video);
  g_state.window = owner;
  g_state.video_id = video_id;
  g_state.resources = true;
  return 1;
}

void Video_Present_Frame(const uint32_t* frame) {
  if (frame == nullptr) return;
  const Presentation p = Current_Presentation();
  if (!p.resources) return;
  std::lock_guard<std::mutex> lock(g_pixels_mutex);
  // Compared with the frame on show as it is copied: a picture that stands still asks
  // for no redraw, and the black the layout leaves is written into each buffer once.
  const uint64_t layout = Video_Copy_Layout(p.offset_x, p.offset_y, p.crtc_type, p.monitor);
  host::Video_Present_Compared(p.window, p.video_id, Video_Bitmap_Width, Video_Bitmap_Height, p.geometry.destination,
                               p.smooth, layout, [&](const host::Video_Fill_Job& job) {
                                 return Video_Copy_Frame_Compared(
                                     frame, job.pixels, job.pixels_layout == layout,
                                     job.newest_layout == layout ? job.newest : nullptr, p.offset_x, p.offset_y,
                                     p.crtc_type, p.monitor, job.pixels_differ);
                               });
}

void Video_Capture_Frame(const uint32_t* frame) {
  if (frame == nullptr || Video_Screen_Pixels == nullptr) return;
  const Presentation p = Current_Presentation();
  std::lock_guard<std::mutex> lock(g_pixels_mutex);
  // Presentation is not checked: the bitmap is filled even while no resources exist.
  Video_Copy_Frame(frame, Video_Screen_Pixels, p.offset_x, p.offset_y, p.crtc_type, p.monitor);
}

void Video_With_Frame_Held(const std::function<void()>& write) {
  std::lock_guard<std::mutex> lock(g_pixels_mutex);
  write();
}

void Video_Show_Screen() {
  if (Video_Screen_Pixels == nullptr) return;
  const Presentation p = Current_Presentation();
  std::lock_guard<std::mutex> lock(g_pixels_mutex);
  Show_Locked(p);
}

int32_t Video_Resize_Screen(int width, int height) {
  Setting_Screen_Width = static_cast<uint16_t>(width);
  Setting_Screen_Height = static_cast<uint16_t>(height);
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_state.resources) return 0;
  // Resizing computes the geometry with zoom 0, which is no zoom. The new size is stored in the
  // settings even when there are no resources and 0 is returned.
  g_state.geometry = Video_Compute_Geometry(width, height, 0);
  return 1;
}

void Video_Release_Screen_Resources() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The geometry is kept; only the resources flag and the window are cleared.
  g_state.resources = false;
  g_state.window = 0;
}

Video_Geometry Video_Current_Geometry() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_state.geometry;
}

bool Video_Resources_Exist() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_state.resources;
}
