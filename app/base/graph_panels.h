// The small graph panels of the program's windows and dialogs: the WAV analyser's
// waveform, the Z80 dialog's bus signals, the PSG bench's three voices and envelope, the
// tape counter on the toolbar and the CPU_Free gauge on the status bar.
//
// Each panel owns one set: the drawing panel control it paints into, the size that
// control had when the set was made (pictures keep that size for good), and its colours
// and font. Pictures are host display lists; a set is made once (Init_ressource_
// graphique_...) and every picture after that only builds a list and hands it over, so
// nothing is created per paint. How to use one from a new panel:
//
//     if (Init_ressource_graphique_PSG(0, dialog, 1084) ...)      // once, UI thread
//     if (auto t = PSG_Voice_Graphs[0].Current()) {                // any thread
//       host::Display_List list;
//       list.Clear(Graph_Black);
//       list.Line(0, t->height / 2, t->width, t->height / 2, PSG_Voice_Graphs[0].Style().axis);
//       PSG_Voice_Graphs[0].Present(std::move(list));
//     }
//     Video_Release_PSG_Resources();                              // when the dialog ends
//
// Present on a set that is not made (or was released) draws nothing and says false.
#pragma once

#include <mutex>
#include <optional>

#include "host/ui.h"

// Colours shared by the panels (red, green, blue, alpha in 0..1).
inline constexpr host::Color Graph_Black{0, 0, 0, 1};
inline constexpr host::Color Graph_White{1, 1, 1, 1};
inline constexpr host::Color Graph_Dark_Green{0, 0.5f, 0, 1};  // axes, grid lines, curves
inline constexpr host::Color Graph_Green{0, 0.8f, 0, 1};       // labels and tick marks
inline constexpr host::Color Graph_Dark_Grey{0.2f, 0.2f, 0.2f, 1};
inline constexpr host::Color Graph_Yellow{1, 1, 0, 1};
inline constexpr host::Color Graph_Light_Grey{0.8f, 0.8f, 0.8f, 1};

struct Graph_Panel_Style {
  host::Color axis = Graph_Dark_Green;  // axes, grid and curves; the gauge's frame
  host::Color text = Graph_Green;       // labels and tick marks
  host::Font font;                      // of every label of the panel
  host::Align text_h = host::Align::Leading, text_v = host::Align::Leading;
  bool dashed_grid = true;              // the set has a dash style (the tape counter has none)
};

class Graph_Panel {
 public:
  struct Target {
    host::Window window = 0;
    int id = 0;
    float width = 0, height = 0;  // the control's size when the set was made
  };
  enum class Bind_Result { Failed, Created, Existing };

  explicit Graph_Panel(const Graph_Panel_Style& style) : style_(style) {}
  Graph_Panel(const Graph_Panel&) = delete;
  Graph_Panel& operator=(const Graph_Panel&) = delete;

  const Graph_Panel_Style& Style() const { return style_; }
  // Makes the set on a drawing panel of the window. Existing: it was made already (on
  // whatever panel) and is left as it is. Failed: no such drawing panel.
  Bind_Result Bind(host::Window window, int id);
  void Release();
  bool Ready() const;
  // Made, and its panel still there.
  bool Current_Panel_Exists() const;
  std::optional<Target> Current() const;
  // Shows the list on the panel; false, and nothing drawn, when the set is not made.
  bool Present(host::Display_List list) const;

 private:
  const Graph_Panel_Style style_;
  mutable std::mutex mutex_;
  bool ready_ = false;
  Target target_;
};

extern Graph_Panel WAV_Graph;
extern Graph_Panel CPU_Graph;
extern Graph_Panel PSG_Voice_Graphs[3];
extern Graph_Panel PSG_Envelope_Graph;
extern Graph_Panel Tape_Counter_Graph;
extern Graph_Panel CPU_Free_Graph;

// Makes the set on the owner window's drawing panel `control` and draws its first
// picture. 1 when the set is ready, 0 after a failure (an error box owned by the owner)
// or, for the PSG sets, when the set existed already (no box, no console line).
int Init_ressource_graphique_WAV(host::Window owner, int control);
int Init_ressource_graphique_CPU(host::Window owner, int control);
int Init_ressource_graphique_PSG(int voice, host::Window owner, int control);
int Init_ressource_graphique_PSG_ENV(host::Window owner, int control);
int Init_ressource_graphique_Tape(host::Window owner, int control);
int Init_ressource_graphique_CPU_Free(host::Window owner, int control);

void Video_Release_WAV_Resources();
void Video_Release_CPU_Resources();
// The three voice sets and the envelope set.
void Video_Release_PSG_Resources();
