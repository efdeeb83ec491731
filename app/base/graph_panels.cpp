/*
 * Binds global Graph_Panel objects to drawing-panel controls and paints each one's first picture.
 * A Graph_Panel keeps its target (window, control id, size) under a mutex. Bind, Release, Ready
 * and Current lock it, and Present draws through the copy that Current returns, outside the lock.
 * Each Init_ressource_graphique_* function binds one set; it shows an error box and returns 0 when
 * the control is missing or is not a drawing panel, and it paints only on a new bind. The
 * Video_Release_* functions clear the targets so that the next init binds anew.
 */
#include "app/base/graph_panels.h"

#include <string>

#include "app/base/console.h"
#include "app/base/format.h"

namespace {

host::Font Verdana_8() { return {"Verdana", 8, false}; }

// Scope styles put captions at the bottom; every other field keeps the Graph_Panel_Style defaults.
Graph_Panel_Style Scope_Style() {
  Graph_Panel_Style s;
  s.font = Verdana_8();
  s.text_v = host::Align::Trailing;  // captions at the bottom
  return s;
}

Graph_Panel_Style Bus_Style() {
  Graph_Panel_Style s;
  s.font = Verdana_8();
  return s;
}

Graph_Panel_Style Tape_Style() {
  Graph_Panel_Style s;
  s.font = {"Consolas", 12, false};
  s.text = Graph_Dark_Grey;
  s.dashed_grid = false;
  return s;
}

Graph_Panel_Style Gauge_Style() {
  Graph_Panel_Style s;
  // 11 pixels: the longest word, "Rwd 99.99s", then shows whole in the 70-pixel gauge.
  s.font = {"Consolas", 11, true};
  s.text = Graph_Yellow;
  return s;
}

// The error box of a set that could not be made on its control.
void Target_Failed(host::Window owner, const std::string& text) { App_Show_Error_Box(owner, text); }

// Black with the centre axis: the scopes and the envelope before their first trace.
void First_Picture_Scope(const Graph_Panel& set) {
  const auto t = set.Current();
  if (!t) return;
  host::Display_List list;
  list.Clear(Graph_Black);
  // A single line across the middle height, so a 100-pixel panel gets it at y 50.
  list.Line(0, t->height / 2, t->width, t->height / 2, set.Style().axis);
  set.Present(std::move(list));
}

// Shared by the WAV, PSG voice and envelope inits. On failure it shows an error box and returns 0.
// It paints a first picture only on a new bind, so an existing panel keeps its current trace.
int Init_Scope(Graph_Panel& set, host::Window owner, int control, const std::string& error) {
  const auto bound = set.Bind(owner, control);
  if (bound == Graph_Panel::Bind_Result::Failed) {
    Target_Failed(owner, error);
    return 0;
  }
  if (bound == Graph_Panel::Bind_Result::Created) First_Picture_Scope(set);
  return 1;
}

}  // namespace

// Built at start with their styles; each target stays empty until an init binds it.
Graph_Panel WAV_Graph{Scope_Style()};
Graph_Panel CPU_Graph{Bus_Style()};
Graph_Panel PSG_Voice_Graphs[3]{Graph_Panel{Scope_Style()}, Graph_Panel{Scope_Style()}, Graph_Panel{Scope_Style()}};
Graph_Panel PSG_Envelope_Graph{Scope_Style()};
Graph_Panel Tape_Counter_Graph{Tape_Style()};
Graph_Panel CPU_Free_Graph{Gauge_Style()};

// An existing bound control wins even when another window or id is passed: the arguments are only
// looked at once the old control is gone. ready_ is cleared before the checks, so a failed bind
// leaves the set unbound. The size is read only here, so a resized control keeps its old width and
// height in target_.
Graph_Panel::Bind_Result Graph_Panel::Bind(host::Window window, int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A set outlives nothing: once its panel is gone (window closed) it is made anew.
  if (ready_ && host::Control_Exists(target_.window, target_.id)) return Bind_Result::Existing;
  ready_ = false;
  if (!host::Control_Exists(window, id) || host::Control_Kind(window, id) != host::Kind::Drawing_Panel) {
    return Bind_Result::Failed;
  }
  const host::Rect_I r = host::Control_Rect(window, id);
  target_ = {window, id, static_cast<float>(r.width), static_cast<float>(r.height)};
  ready_ = true;
  return Bind_Result::Created;
}

// After this, Current returns nothing and Present draws nothing until the next Bind.
void Graph_Panel::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  ready_ = false;
  target_ = {};
}

// ready_ stays true after the control disappears, so this also asks the host whether the control
// still exists.
bool Graph_Panel::Current_Panel_Exists() const {
  const auto t = Current();
  return t && host::Control_Exists(t->window, t->id);
}

bool Graph_Panel::Ready() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ready_;
}

std::optional<Graph_Panel::Target> Graph_Panel::Current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ready_) return std::nullopt;
  return target_;
}

bool Graph_Panel::Present(host::Display_List list) const {
  const auto t = Current();
  if (!t) return false;
  host::Panel_Draw(t->window, t->id, std::move(list));
  return true;
}

int Init_ressource_graphique_WAV(host::Window owner, int control) {
  return Init_Scope(WAV_Graph, owner, control,
                    ">> Init_ressource_graphique_WAV >> Erreur création rendu cible graphisme Qt WAV");
}

// Unlike the PSG inits, a call on a panel that is still bound succeeds again and logs again.
int Init_ressource_graphique_CPU(host::Window owner, int control) {
  const auto bound = CPU_Graph.Bind(owner, control);
  if (bound == Graph_Panel::Bind_Result::Failed) {
    Target_Failed(owner, ">> Init_ressource_graphique_CPU >> Erreur création rendu cible graphique Qt CPU");
    return 0;
  }
  if (bound == Graph_Panel::Bind_Result::Created) {
    const auto t = CPU_Graph.Current();
    host::Display_List list;
    list.Clear(Graph_Black);
    for (int k = 1; k <= 6; ++k) {
      // Six lines at sevenths of the height, shifted 10 pixels down: a 140-pixel panel gets lines
      // at 30, 50, 70, 90, 110 and 130.
      const float y = static_cast<float>(k) * t->height / 7 + 10;
      list.Line(0, y, t->width, y, CPU_Graph.Style().axis, 0.8f, true);
    }
    CPU_Graph.Present(std::move(list));
  }
  Console_Print("Creation ressource Qt CPU OK \r\n");
  return 1;
}

int Init_ressource_graphique_PSG(int voice, host::Window owner, int control) {
  if (voice < 0 || voice > 2) return 0;
  // A voice whose control still exists returns 0 without binding, logging or a box, so callers
  // cannot tell this case from a failure.
  if (PSG_Voice_Graphs[voice].Current_Panel_Exists()) return 0;
  if (Init_Scope(PSG_Voice_Graphs[voice], owner, control,
                 ">> Init_ressource_graphique_PSG >> Erreur création rendu cible graphisme Qt pFactory_PSG") == 0) {
    return 0;
  }
  Console_Print("Creation ressource Qt PSG VOIE " + std::to_string(voice) + " OK \r\n");
  return 1;
}

int Init_ressource_graphique_PSG_ENV(host::Window owner, int control) {
  if (PSG_Envelope_Graph.Current_Panel_Exists()) return 0;
  if (Init_Scope(PSG_Envelope_Graph, owner, control,
                 ">> Init_ressource_graphique_PSG >> Erreur création rendu cible graphisme Qt pFactory_PSG_ENV") == 0) {
    return 0;
  }
  Console_Print("Creation ressource Qt PSG ENVELOPPE OK \r\n");
  return 1;
}

int Init_ressource_graphique_Tape(host::Window owner, int control) {
  const auto bound = Tape_Counter_Graph.Bind(owner, control);
  if (bound == Graph_Panel::Bind_Result::Failed) {
    Target_Failed(owner, ">> Init_ressource_graphique_Tape >> Erreur création rendu cible graphique Qt Tape");
    return 0;
  }
  if (bound == Graph_Panel::Bind_Result::Created) {
    host::Display_List list;
    // The tape counter starts plain white, with no axis or grid.
    list.Clear(Graph_White);
    Tape_Counter_Graph.Present(std::move(list));
  }
  Console_Print("Creation ressource Qt Tape OK \r\n");
  return 1;
}

int Init_ressource_graphique_CPU_Free(host::Window owner, int control) {
  const auto bound = CPU_Free_Graph.Bind(owner, control);
  if (bound == Graph_Panel::Bind_Result::Failed) {
    Target_Failed(owner, ">> Init_ressource_graphique_CPU_Free >> Erreur création rendu cible graphique Qt "
                         "CPU_Free");
    return 0;
  }
  if (bound == Graph_Panel::Bind_Result::Created) {
    const auto t = CPU_Free_Graph.Current();
    const host::Color frame = CPU_Free_Graph.Style().axis;
    host::Display_List list;
    list.Clear(Graph_Light_Grey);
    // A frame around the whole panel plus nine lines at tenths of its width: a 70-pixel gauge gets
    // them at x 7, 14 and so on up to 63.
    list.Frame_Rect(0, 0, t->width, t->height, frame);
    for (int k = 1; k <= 9; ++k) {
      const float x = static_cast<float>(k) * t->width / 10;
      list.Line(x, 0, x, t->height, frame, 0.9f, true);
    }
    CPU_Free_Graph.Present(std::move(list));
  }
  Console_Print("Creation ressource Qt CPU_Free OK \r\n");
  return 1;
}

// These only forget the targets and draw nothing; the next init binds and paints again.
void Video_Release_WAV_Resources() { WAV_Graph.Release(); }
void Video_Release_CPU_Resources() { CPU_Graph.Release(); }
// One call releases all three voices and the envelope together.
void Video_Release_PSG_Resources() {
  for (Graph_Panel& voice : PSG_Voice_Graphs) voice.Release();
  PSG_Envelope_Graph.Release();
}
