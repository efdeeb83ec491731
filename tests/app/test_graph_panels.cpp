// The graph panel sets (GraphPanels) and the CPU_Free gauge with the tape counter
// (CpuGauge), drawn into headless drawing panels and read back as display lists.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/base/graph_panels.h"
#include "app/machine/cpu_gauge.h"
#include "tests/app/app_fixture.h"

namespace {

using apptest::App_Test;
using Op = host::Draw_Op::Type;

// Id of the 140 by 70 drawing panel; Panel_Id + 1 is a 100 by 50 drawing panel and Panel_Id + 2 a
// static control, which no init can draw into.
constexpr int Panel_Id = 10;

// Opens one headless window per test and reads back what the graph sets drew into its panels. A
// set that already exists is not built again, so TearDown releases every set to keep one test's
// sets from changing what the next one draws.
class Panels_Test : public App_Test {
 protected:
  void SetUp() override {
    App_Test::SetUp();
    host::Window_Spec spec;
    spec.title = "panels";
    spec.width = 400;
    spec.height = 300;
    // The last two numbers of each control are its width and height: a WAV set made on Panel_Id
    // reports 140 by 70, and the envelope axis on Panel_Id + 1 lies at 25, half of 50.
    spec.controls = {{Panel_Id, host::Kind::Drawing_Panel, "", 0, 0, 140, 70},
                     {Panel_Id + 1, host::Kind::Drawing_Panel, "", 0, 80, 100, 50},
                     {Panel_Id + 2, host::Kind::Static, "", 0, 140, 100, 20}};
    // The event callback ignores everything, because the tests only inspect panel contents, boxes
    // and the log.
    window_ = host::Window_Open(spec, [](const host::Event&) {});
  }
  void TearDown() override {
    // All three release calls run even when a test made no set, so they must accept sets that were
    // never made.
    Video_Release_WAV_Resources();
    Video_Release_CPU_Resources();
    Video_Release_PSG_Resources();
    App_Test::TearDown();
  }
  // Returns the display list a panel holds now; it is empty until something draws there.
  std::vector<host::Draw_Op> Ops(int id = Panel_Id) const { return host::Panel_Content(window_, id).ops; }
  int Count_Lines_In_Log(const std::string& line) const {
    const std::string log = Log();
    int n = 0;
    // Restarting the search at at + 1 counts overlapping matches too; for the log lines checked
    // here, which end in \r\n, that means one count per logged line.
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }
  host::Window window_ = 0;
};

TEST_F(Panels_Test, GraphPanels_BusSignalSetDrawsItsGridAndLogsOnEveryCall) {
  ASSERT_EQ(Init_ressource_graphique_CPU(window_, Panel_Id), 1);
  const auto ops = Ops();
  ASSERT_EQ(ops.size(), 7u);
  EXPECT_EQ(ops[0].type, Op::Clear);
  // The three channels add to zero only when each is zero, so the clear is black.
  EXPECT_EQ(ops[0].color.r + ops[0].color.g + ops[0].color.b, 0.0f);
  for (int k = 1; k <= 6; ++k) {
    SCOPED_TRACE(k);
    const auto& line = ops[k];
    EXPECT_EQ(line.type, Op::Line);
    // The six grid lines are spaced by a seventh of the 70-pixel height and offset by 10: k = 1
    // gives y 20 and k = 6 gives 70.
    EXPECT_FLOAT_EQ(line.y0, k * 70.0f / 7 + 10);
    EXPECT_FLOAT_EQ(line.y1, line.y0);
    // Each line ends at x 140, the panel's full width.
    EXPECT_FLOAT_EQ(line.x1, 140);
    EXPECT_FLOAT_EQ(line.width, 0.8f);
    EXPECT_TRUE(line.dashed);
    EXPECT_FLOAT_EQ(line.color.g, 0.5f);
  }
  // Repainting finds the set made: no new picture, but the line again.
  host::Panel_Draw(window_, Panel_Id, {});
  // After the panel was emptied with an empty draw, the second init still returns 1 but draws
  // nothing. It writes the creation line again, so the log holds two of them.
  ASSERT_EQ(Init_ressource_graphique_CPU(window_, Panel_Id), 1);
  EXPECT_TRUE(Ops().empty());
  EXPECT_EQ(Count_Lines_In_Log("Creation ressource Qt CPU OK \r\n"), 2);
}

TEST_F(Panels_Test, GraphPanels_PsgSetsAreMadeOnceUntilReleased) {
  // Each of the three voices has its own set, so all three calls on the same panel return 1.
  for (int voice = 0; voice < 3; ++voice) EXPECT_EQ(Init_ressource_graphique_PSG(voice, window_, Panel_Id), 1);
  EXPECT_EQ(Init_ressource_graphique_PSG_ENV(window_, Panel_Id + 1), 1);
  // Unlike the CPU init, which returns 1 on a repaint, a PSG or envelope init that finds its set
  // made returns 0 and logs nothing more.
  EXPECT_EQ(Init_ressource_graphique_PSG(1, window_, Panel_Id), 0) << "a repaint makes nothing";
  EXPECT_EQ(Init_ressource_graphique_PSG_ENV(window_, Panel_Id + 1), 0);
  EXPECT_EQ(Count_Lines_In_Log("Creation ressource Qt PSG VOIE 1 OK \r\n"), 1);
  EXPECT_EQ(Count_Lines_In_Log("Creation ressource Qt PSG ENVELOPPE OK \r\n"), 1);
  // The envelope's first picture: black, and the axis at mid height.
  const auto ops = Ops(Panel_Id + 1);
  // Two operations: the clear, then the axis. Its y of 25 is half the 50-pixel height and its x1
  // of 100 is the full width.
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[1].type, Op::Line);
  EXPECT_FLOAT_EQ(ops[1].y0, 25);
  EXPECT_FLOAT_EQ(ops[1].x1, 100);

  // Releasing takes away the PSG sets, so the next init of voice 1 builds its set again and logs a
  // second creation line.
  Video_Release_PSG_Resources();
  EXPECT_FALSE(PSG_Voice_Graphs[0].Ready());
  EXPECT_FALSE(PSG_Voice_Graphs[0].Present({})) << "a released set draws nothing";
  EXPECT_EQ(Init_ressource_graphique_PSG(1, window_, Panel_Id), 1) << "made anew after a release";
  EXPECT_EQ(Count_Lines_In_Log("Creation ressource Qt PSG VOIE 1 OK \r\n"), 2);
}

TEST_F(Panels_Test, GraphPanels_AMissingPanelGivesTheErrorBoxAndNothingIsDrawn) {
  // Only inits taking a window and a panel id fit this table; the PSG voice init also takes a
  // voice number.
  struct Case {
    int (*init)(host::Window, int);
    const char* text;
  };
  const Case cases[] = {
      {Init_ressource_graphique_CPU, ">> Init_ressource_graphique_CPU >> Erreur création rendu cible graphique "
                                     "Qt CPU"},
      {Init_ressource_graphique_WAV, ">> Init_ressource_graphique_WAV >> Erreur création rendu cible graphisme "
                                     "Qt WAV"},
      {Init_ressource_graphique_PSG_ENV, ">> Init_ressource_graphique_PSG >> Erreur création rendu cible graphisme "
                                         "Qt pFactory_PSG_ENV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case fails twice, once on a static control and once on an id with no control, so at
    // least two boxes exist; only the last box is checked.
    EXPECT_EQ(c.init(window_, Panel_Id + 2), 0) << "a static is no drawing panel";
    EXPECT_EQ(c.init(window_, 999), 0);
    const auto boxes = host::headless::Boxes();
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes.back().text, c.text);
    EXPECT_EQ(boxes.back().caption, "Erreur");
    EXPECT_EQ(boxes.back().icon, host::Box_Icon::Error);
    EXPECT_EQ(boxes.back().owner, window_);
  }
  // No failed init leaves a CPU set to present, and no creation line reaches the log.
  EXPECT_FALSE(CPU_Graph.Present({}));
  EXPECT_EQ(Log().find("Creation ressource"), std::string::npos);
}

TEST_F(Panels_Test, GraphPanels_ASetKeepsItsSizeAndIsMadeAnewWhenItsWindowCloses) {
  ASSERT_EQ(Init_ressource_graphique_WAV(window_, Panel_Id), 1);
  // The panel grows to 300 by 200, but the second init finds the set made and keeps the size it
  // was created with.
  host::Control_Move(window_, Panel_Id, 0, 0, 300, 200);
  ASSERT_EQ(Init_ressource_graphique_WAV(window_, Panel_Id), 1);
  EXPECT_FLOAT_EQ(WAV_Graph.Current()->width, 140) << "the size at creation stays";
  EXPECT_FLOAT_EQ(WAV_Graph.Current()->height, 70);

  // Once its window is closed the set's window is gone. The next init binds a new set to the other
  // window at that window's panel size, 60 wide, and draws its first picture of two operations.
  host::Window_Close(window_);
  host::Window_Spec spec;
  spec.controls = {{Panel_Id, host::Kind::Drawing_Panel, "", 0, 0, 60, 30}};
  const host::Window other = host::Window_Open(spec, [](const host::Event&) {});
  ASSERT_EQ(Init_ressource_graphique_WAV(other, Panel_Id), 1);
  EXPECT_EQ(WAV_Graph.Current()->window, other);
  EXPECT_FLOAT_EQ(WAV_Graph.Current()->width, 60);
  EXPECT_EQ(host::Panel_Content(other, Panel_Id).ops.size(), 2u) << "its first picture";
}

// ---- The gauge and the tape counter ------------------------------------------------------

struct Gauge_Parts {
  // grid counts only dashed lines; marker and text keep the last Fill_Rect and Text seen, and the
  // gauge draws at most one of each.
  int gradients = 0, frames = 0, grid = 0, fills = 0, texts = 0;
  host::Draw_Op marker;  // the yellow fill
  host::Draw_Op text;
};

// Sorts a display list into the gauge's parts so the tests can check counts and the marker's or
// text's place without depending on draw order.
Gauge_Parts Parts_Of(const host::Display_List& list) {
  Gauge_Parts p;
  for (const auto& op : list.ops) {
    switch (op.type) {
      case Op::Gradient_Rect: ++p.gradients; break;
      case Op::Frame_Rect: ++p.frames; break;
      case Op::Line: p.grid += op.dashed ? 1 : 0; break;
      case Op::Fill_Rect: ++p.fills; p.marker = op; break;
      case Op::Text: ++p.texts; p.text = op; break;
      default: break;
    }
  }
  return p;
}

TEST(CpuGauge, MarkerSitsAtThePercentAndIsCappedBeyondTheRightEdge) {
  struct Case {
    float percent, left, right;
  };
  // The marker is one percent of the width wide and starts at width times percent over 100. For a
  // width of 70 and 37.5 %, left = 26.25 and right = 26.25 + 0.7 = 26.95. 250 % is capped and
  // gives the same 70 to 70.7 as 100 %.
  const Case cases[] = {{0, 0, 0.7f}, {37.5f, 26.25f, 26.95f}, {100, 70, 70.7f}, {250, 70, 70.7f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    const Gauge_Parts p = Parts_Of(Gauge_Picture(70, 14, c.percent, ""));
    EXPECT_EQ(p.gradients, 1);
    EXPECT_EQ(p.grid, 9);
    EXPECT_EQ(p.fills, 1);
    EXPECT_EQ(p.texts, 0);
    EXPECT_NEAR(p.marker.x0, c.left, 1e-4);
    EXPECT_NEAR(p.marker.x1, c.right, 1e-4);
    EXPECT_FLOAT_EQ(p.marker.y1, 14);
    // Red and green add to 2 only when both are full, and blue is 0, so the marker is yellow.
    EXPECT_EQ(p.marker.color.r + p.marker.color.g, 2.0f) << "yellow";
    EXPECT_EQ(p.marker.color.b, 0.0f);
  }
}

TEST(CpuGauge, AStatusTextReplacesTheMarkerEvenWhenBlank) {
  // A text of nine spaces still counts as a status and hides the marker; the empty text used in
  // the other gauge test draws the marker.
  for (const std::string text : {"MAX SPEED", "         "}) {
    SCOPED_TRACE(text);
    const Gauge_Parts p = Parts_Of(Gauge_Picture(70, 14, 50, text));
    EXPECT_EQ(p.fills, 0) << "no marker";
    EXPECT_EQ(p.gradients, 1) << "the gradient, grid and frame stay";
    EXPECT_EQ(p.grid, 9);
    EXPECT_EQ(p.frames, 10) << "the frame over each grid line";
    ASSERT_EQ(p.texts, 1);
    EXPECT_EQ(p.text.text, text);
    // The text starts 3 pixels in, and its box ends at y 15, one past the gauge's 14-pixel height.
    EXPECT_FLOAT_EQ(p.text.x0, 3);
    EXPECT_FLOAT_EQ(p.text.y1, 15);
    EXPECT_TRUE(p.text.font.bold);
    EXPECT_EQ(p.text.font.family, "Consolas");
  }
}

TEST_F(Panels_Test, CpuGauge_DrawsOnlyOnceItsSetExistsAndTheTapeCounterShowsItsText) {
  // Both draw calls come before any set exists, so they must leave the panels untouched rather
  // than fail.
  Video_Draw_CPU_Free(50, "");
  Video_Draw_Tape_Text("012");
  EXPECT_TRUE(Ops(Panel_Id).empty()) << "no set yet";
  ASSERT_EQ(Init_ressource_graphique_CPU_Free(window_, Panel_Id), 1);
  ASSERT_EQ(Init_ressource_graphique_Tape(window_, Panel_Id + 1), 1);
  // Before any text is set the counter holds a single operation, its clear.
  EXPECT_EQ(Ops(Panel_Id + 1).size(), 1u) << "the counter starts white";
  Video_Draw_CPU_Free(50, "");
  // 50 % of the 140-pixel panel puts the marker's left edge at 70.
  EXPECT_NEAR(Parts_Of(host::Panel_Content(window_, Panel_Id)).marker.x0, 70, 1e-4) << "half of 140";
  Video_Draw_Tape_Text("123");
  const auto ops = Ops(Panel_Id + 1);
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[1].text, "123");
  // The counter text is drawn with a red channel of 0.2 and a regular weight, unlike the gauge's
  // bold status text.
  EXPECT_FLOAT_EQ(ops[1].color.r, 0.2f);
  EXPECT_FALSE(ops[1].font.bold);
  EXPECT_EQ(Count_Lines_In_Log("Creation ressource Qt CPU_Free OK \r\n"), 1);
  EXPECT_EQ(Count_Lines_In_Log("Creation ressource Qt Tape OK \r\n"), 1);
}

}  // namespace
