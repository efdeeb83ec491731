/*
 * Builds the sound bench's display lists: one sample scope shared by the PSG voice panels and the
 * WAV analyser, and an envelope panel drawn from a row of the shape table below. Each Video_Draw_
 * function gets its panel's current target and returns early when there is none. It then fills a
 * Scope_Samples or takes a shape, builds the caption and hands the picture to the panel's Present.
 * The captions read the generator's registers under PSG_Bench_Lock. Each caption is built as an
 * argument, so the lock is released before the picture is drawn.
 */
#include "app/sound/sound_scopes.h"

#include "app/base/format.h"
#include "app/base/graph_panels.h"
#include "app/sound/psg_clock.h"
#include "core/Core.h"

// Indexed by the value of register 13 (0..15). Rows 0-3 and 9 are equal, and so are rows 4-7 and
// 15, so those values draw the same picture.
const EnvelopeShapeRow PSG_Envelope_Shape_Table[16] = {
    {15, 0, -1, 0, 0}, {15, 0, -1, 0, 0}, {15, 0, -1, 0, 0}, {15, 0, -1, 0, 0},  // 0-3: one decay, then 0
    {0, 15, 1, 0, 1},  {0, 15, 1, 0, 1},  {0, 15, 1, 0, 1},  {0, 15, 1, 0, 1},   // 4-7: one attack, then 0
    {15, 0, -1, 1, 1},                                                           // 8: saw down
    {15, 0, -1, 0, 0},                                                           // 9: one decay, then 0
    {15, 0, -1, 1, 0},                                                           // 10: triangle from the top
    {15, 0, -1, 0, 1},                                                           // 11: one decay, then 15
    {0, 15, 1, 1, 1},                                                            // 12: saw up
    {0, 15, 1, 0, 0},                                                            // 13: one attack, then 15
    {0, 15, 1, 1, 0},                                                            // 14: triangle from the bottom
    {0, 15, 1, 0, 1},                                                            // 15: one attack, then 0
};

namespace {

// Gives the sample's height above the axis: an 8-bit byte minus 127, or a 16-bit value as it
// stands.
float Sample_Value(const Scope_Samples& s, uint32_t index) {
  if (s.bits == 8) {
    const uint8_t byte = s.data[index];
    // A zero byte is a gap in the recording, not a full negative swing.
    return byte == 0 ? 0.0f : static_cast<float>(byte) - 127.0f;
  }
  // Low byte first, then cast to int16_t for the sign; bytes 0x00, 0x80 give -32768.
  // Scope_Picture's limit check keeps index + 1 below the limit.
  return static_cast<float>(static_cast<int16_t>(s.data[index] | (s.data[index + 1] << 8)));
}

}  // namespace

host::Display_List Scope_Picture(float width, float height, const Scope_Samples& s, const std::string& caption,
                                 host::Color axis, host::Color text, const host::Font& font) {
  host::Display_List list;
  const float mid = height * 0.5f;
  // Full scale reaches mid / 1.1 from the axis, which leaves a margin. With height 220, mid is
  // 110, so a 16-bit 32767 lands 100 pixels above the axis.
  const auto scale = static_cast<float>((static_cast<double>(mid) / 1.1) / (s.bits == 8 ? 127.0 : 32767.0));
  list.Clear(Graph_Black);
  list.Line(0, mid, width, mid, axis);
  // Ten ticks at tenths of the width; the last one is at x = width.
  for (int k = 1; k <= 10; ++k) {
    const float x = static_cast<float>(k) * width / 10;
    list.Line(x, mid - 10, x, mid + 10, text, 0.8f, true);
  }
  const uint32_t sample_bytes = s.bits == 8 ? 1 : 2;
  // With no data, no points or a block align of 0, only the axis, the ticks and the caption are
  // drawn.
  if (s.data != nullptr && s.points > 0 && s.block_align > 0) {
    // Points on one level join into one segment: the square waves of the generator then
    // cost a few lines instead of thousands, for the same picture.
    float run_x = 0, run_y = 0, last_x = 0;
    bool started = false;
    for (uint32_t i = 0; i < s.points; ++i) {
      const uint64_t index = static_cast<uint64_t>(s.first) + static_cast<uint64_t>(i) * s.block_align;
      // The index is 64-bit so first + i * block_align cannot wrap. The curve stops at the first
      // frame whose sample would reach the limit.
      if (index + sample_bytes > s.limit) break;
      // With x_steps set to points - 1, the last point lands on x = width; with 0, the last point
      // stops one step short of it.
      const float x = static_cast<float>(i) * width / static_cast<float>(s.x_steps != 0 ? s.x_steps : s.points);
      const float y = mid - Sample_Value(s, static_cast<uint32_t>(index)) * scale;
      if (!started) {
        run_x = last_x = x;
        run_y = y;
        started = true;
        continue;
      }
      // The same level as the run only moves the run's end, so no line is drawn yet.
      if (y == run_y) {
        last_x = x;
        continue;
      }
      // On a level change, the run is first closed as one horizontal line, then joined to the new
      // point by one line.
      if (last_x != run_x) list.Line(run_x, run_y, last_x, run_y, axis);
      list.Line(last_x, run_y, x, y, axis);
      run_x = last_x = x;
      run_y = y;
    }
    // Closes the last run; a single point gives a line of length zero.
    if (started) list.Line(run_x, run_y, last_x, run_y, axis);
  }
  list.Text(0, 0, width, height, caption, font, text, host::Align::Leading, host::Align::Trailing);
  return list;
}

std::string PSG_Voice_Caption(uint32_t voice) {
  // Voice 0..2 gives letters A..C.
  std::string caption = std::string("VOIE ") + static_cast<char>('A' + voice) + " ";
  const auto v = static_cast<uint16_t>(voice);
  std::lock_guard<std::mutex> lock(PSG_Bench_Lock);
  // A true voice state means inactive; tone and noise are not read then.
  if (Core_PSG_Read_Voice_State(v)) return caption + "- INACTIVE";
  const bool tone_off = Core_PSG_Read_Voice_Tone_State(v);
  const bool noise_off = Core_PSG_Read_Voice_Noice_State(v);
  // Tone flag false and noise flag true: the frequency comes from the voice's period. A period of
  // 0 is taken as 1 so the division cannot fail; a period of 284 shows 62500 / 284 = 220 Hz.
  if (!tone_off && noise_off) {
    uint32_t period = Core_PSG_Read_Voice_Period(v);
    if (period == 0) period = 1;
    return caption + "- ACTIVE - Tone Frq : " + std::to_string(62500 / period) + " Hz";
  }
  // The reverse case takes the period from register 6. Both flags equal, true or false, falls
  // through to MIXED.
  if (tone_off && !noise_off) {
    uint32_t period = Core_PSG_Read_Register(6);
    if (period == 0) period = 1;
    return caption + "- ACTIVE - Noice Frq : " + std::to_string(62500 / period) + " Hz";
  }
  return caption + "- ACTIVE - Tone & Noice MIXED";
}

void Video_Draw_PSG_Voices(uint32_t voice, const uint8_t* ring, uint32_t bytes, uint8_t sound_output) {
  if (voice > 2) return;
  const Graph_Panel& set = PSG_Voice_Graphs[voice];
  const auto t = set.Current();
  if (!t) return;
  Scope_Samples s;
  s.data = ring;
  s.bits = 16;
  s.block_align = 4;
  // A frame is 4 bytes, the left 16-bit sample first, so byte 2 reads the right channel; only
  // voice C in output mode 1 uses it.
  s.first = voice == 2 && sound_output == 1 ? 2 : 0;
  // Half of the ring's frames: a 4096-byte ring holds 1024 frames and gives 512 points, spread
  // over the width since x_steps stays 0.
  s.points = (bytes / s.block_align) / 2;
  s.limit = bytes;
  set.Present(Scope_Picture(t->width, t->height, s, PSG_Voice_Caption(voice), set.Style().axis, set.Style().text,
                            set.Style().font));
}

void Video_Draw_WAV_Graph(const uint8_t* file, const Wav_Sound& sound, uint32_t offset, uint16_t window) {
  const Graph_Panel& set = WAV_Graph;
  const auto t = set.Current();
  if (!t || file == nullptr || sound.block_align == 0) return;
  if (window == 0) window = 1;
  char hex[16];
  App_Format_Number(offset, hex, 4, 0, 0);
  // A window of 20 ms shows 1000 / 20 = 50 Hz; the offset is printed in four hexadecimal digits.
  const std::string caption = "Période " + App_Format_Number_Locale(window, 10) + " ms " + "Fréquence " +
                              App_Format_Number_Locale(1000 / window, 10) + " Hz   Offset  " + " #" + hex;
  // The frames in the window, one point more so the curve spans the whole width.
  const auto frames = static_cast<uint32_t>(static_cast<uint64_t>(window) * sound.rate / 1000);
  Scope_Samples s;
  s.data = file;
  s.bits = sound.bits;
  s.block_align = sound.block_align;
  const uint64_t first = sound.data_offset + static_cast<uint64_t>(offset) * sound.block_align;
  s.limit = static_cast<uint32_t>(sound.data_offset + sound.data_bytes);
  // The limit is the end of the whole frames. An offset past it is clamped, and the first point
  // then fails the limit check, so no curve is drawn.
  s.first = first < s.limit ? static_cast<uint32_t>(first) : s.limit;
  s.points = frames + 1;
  // At 44100 Hz, 20 ms is 882 frames: 883 points, with point 882 at x = width.
  s.x_steps = frames != 0 ? frames : 1;
  set.Present(Scope_Picture(t->width, t->height, s, caption, set.Style().axis, set.Style().text, set.Style().font));
}

std::string PSG_Envelope_Caption() {
  std::lock_guard<std::mutex> lock(PSG_Bench_Lock);
  // INACTIVE only when all three voices report their volume blocked.
  if (Core_PSG_Volume_Voice_blocked(0) && Core_PSG_Volume_Voice_blocked(1) && Core_PSG_Volume_Voice_blocked(2)) {
    return "INACTIVE";
  }
  const auto period = static_cast<uint16_t>(Core_PSG_Read_Enveloppe_Period());
  // The period times 256 / 1000, truncated: a period of 1000 shows 256 ms.
  return "Shape: " + std::to_string(Core_PSG_Read_Register(13)) +
         " - Période: " + std::to_string(static_cast<uint32_t>(period) * 256 / 1000) + " ms";
}

host::Display_List Envelope_Picture(float width, float height, const EnvelopeShapeRow& shape,
                                    const std::string& caption, host::Color axis, host::Color text,
                                    const host::Font& font) {
  host::Display_List list;
  const float mid = height * 0.5f;
  // A level step is mid / 1.7 / 15, so level 15 sits at y = 20 and level 0 at y = 20 + mid / 1.7.
  const float level = (mid / 1.7f) / 15;
  // Six ramps side by side, each a sixth of the width, with a tick at the end of each.
  const float ramp = width / 6;
  list.Clear(Graph_Black);
  list.Line(0, mid, width, mid, axis);
  for (int k = 1; k <= 6; ++k) {
    const float x = static_cast<float>(k) * ramp;
    list.Line(x, mid - 5, x, mid + 5, text, 0.8f, true);
  }
  // Level 15 at the top (y = 20).
  const float y_start = static_cast<float>(15 - shape.StartLevel) * level + 20;
  const float y_end = static_cast<float>(15 - shape.EndLevel) * level + 20;
  float ya = y_start, yb = y_end;
  // Each pass draws one ramp from ya to yb. With JumpBack, a vertical line returns to the start
  // level. With Repeat, the next ramp goes to the end level again, or for shape 10 alternates,
  // giving 15→0, 0→15 and so on. Without Repeat, the level holds where it stopped: shape 11
  // decays, jumps to 15 and stays there.
  for (int j = 0; j < 6; ++j) {
    const float x0 = static_cast<float>(j) * ramp, x1 = static_cast<float>(j + 1) * ramp;
    list.Line(x0, ya, x1, yb, axis);
    ya = yb;
    if (shape.JumpBack == 1) {
      list.Line(x1, yb, x1, y_start, axis);
      ya = y_start;
    }
    if (shape.Repeat == 1) {
      yb = shape.JumpBack == 1 ? y_end : (ya == y_start ? y_end : y_start);
    } else {
      yb = ya;
    }
  }
  list.Text(0, 0, width, height, caption, font, text, host::Align::Leading, host::Align::Trailing);
  return list;
}

void Video_Draw_PSG_Envelope(const EnvelopeShapeRow& shape) {
  const Graph_Panel& set = PSG_Envelope_Graph;
  const auto t = set.Current();
  if (!t) return;
  set.Present(Envelope_Picture(t->width, t->height, shape, PSG_Envelope_Caption(), set.Style().axis,
                               set.Style().text, set.Style().font));
}
