#include "app/machine/cpu_gauge.h"

#include <algorithm>

#include "app/base/graph_panels.h"

namespace {

constexpr host::Color Gauge_Orange_Red{1, 0.2706f, 0, 1};        // the gradient at the top left
constexpr host::Color Gauge_Forest_Green{0.1333f, 0.5451f, 0.1333f, 1};  // ... at the bottom right
constexpr host::Color Gauge_Yellow_Green{0.6039f, 0.8039f, 0.1961f, 1};  // grid

}  // namespace

host::Display_List Gauge_Picture(float width, float height, float percent, const std::string& text) {
  const Graph_Panel_Style& style = CPU_Free_Graph.Style();
  const host::Color frame = style.axis;
  host::Display_List list;
  list.Clear(Graph_Light_Grey);
  list.Gradient_Rect(0, 0, width, height, Gauge_Orange_Red, Gauge_Forest_Green);
  list.Frame_Rect(0, 0, width, height, frame);
  for (int k = 1; k <= 9; ++k) {
    const float x = static_cast<float>(k) * width / 10;
    list.Line(x, 0, x, height, Gauge_Yellow_Green, 0.9f, true);
    list.Frame_Rect(0, 0, width, height, frame);  // the frame lies over the grid
  }
  // Both passes go into one picture: the marker or the text always shows over the
  // gradient, whatever the platform keeps between presentations.
  if (text.empty()) {
    const float p = std::clamp(percent, 0.0f, 100.0f);
    const float left = width * p / 100, right = (p + 1) * width / 100;
    list.Fill_Rect(left, 0, right, height, Graph_Yellow);
    list.Frame_Rect(left, 0, right, height, Graph_Yellow);
  } else {
    list.Text(3, 0, width, 15, text, style.font, style.text, style.text_h, style.text_v);
  }
  return list;
}

host::Display_List Tape_Counter_Picture(const std::string& text) {
  const Graph_Panel_Style& style = Tape_Counter_Graph.Style();
  host::Display_List list;
  list.Clear(Graph_White);
  list.Text(5, 1, 60, 15, text, style.font, style.text, style.text_h, style.text_v);
  return list;
}

void Video_Draw_CPU_Free(float percent, std::string text) {
  const auto t = CPU_Free_Graph.Current();
  if (!t) return;
  CPU_Free_Graph.Present(Gauge_Picture(t->width, t->height, percent, text));
}

void Video_Draw_Tape_Text(std::string text) { Tape_Counter_Graph.Present(Tape_Counter_Picture(text)); }
