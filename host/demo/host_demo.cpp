// A small program of the host layer alone: the main window's furniture (menu, toolbar,
// status bar with its gauge panel, video view) on the desktop backend.
//   host_demo                         shows the window until it is closed
//   host_demo --capture a.png --layout a.txt
//                                     captures the whole screen once the window is up,
//                                     writes where each part lies, and quits
//   host_demo --hold-close [--unsaved NAME]...
//                                     a close asks a question it waits on and that nobody
//                                     answers; NAMEs are what it says it holds unwritten.
//                                     "ready" and "closing" on stdout say where it is

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <QToolBar>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/qt/qt_host.h"

namespace {

enum { Toolbar_Id = 1, Video_Id = 2, Status_Id = 3, Gauge_Id = 4 };

// The toolbar of the main window: command and first picture of each button.
const host::Toolbar_Button Buttons[] = {
    {990, 0, true},   {1003, 1, true},  {1008, 2, true},  {1009, 3, true},  {1011, 4, true},  {1012, 5, true},
    {1010, 6, true},  {995, 7, true},   {996, 8, true},   {997, 9, true},   {998, 10, true},  {999, 11, true},
    {1000, 12, true}, {1001, 13, true}, {1002, 14, true}, {-1, 15, false},  {-1, 16, false},  {-1, 17, false},
    {1007, 18, true}, {1006, 19, true}, {1013, 20, false}, {992, 21, true}, {1004, 22, false}, {1005, 23, true},
};

// Four upright bands: red, green, blue, white.
std::vector<uint32_t> Test_Frame() {
  const uint32_t bands[] = {0xD02020, 0x20C020, 0x2040D0, 0xF0F0F0};
  std::vector<uint32_t> f(768 * 270);
  for (int y = 0; y < 270; ++y) {
    for (int x = 0; x < 768; ++x) f[y * 768 + x] = bands[x / 192];
  }
  return f;
}

host::Display_List Gauge(float percent) {
  host::Display_List l;
  const float w = 70, h = 14;
  const host::Color frame{0, 0.5f, 0, 1}, grid{0.6039f, 0.8039f, 0.1961f, 1}, yellow{1, 1, 0, 1};
  l.Clear({0.8f, 0.8f, 0.8f, 1});
  l.Gradient_Rect(0, 0, w, h, {1, 0.2706f, 0, 1}, {0.1333f, 0.5451f, 0.1333f, 1});
  for (int k = 1; k <= 9; ++k) l.Line(k * w / 10, 0, k * w / 10, h, grid, 0.9f, true);
  l.Frame_Rect(0, 0, w, h, frame);
  l.Fill_Rect(w * percent / 100, 0, (percent + 1) * w / 100, h, yellow);
  return l;
}

QString Rect_Text(const char* name, QRect r) {
  return QString("%1 %2 %3 %4 %5\n").arg(name).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

int main(int argc, char** argv) {
  host::qt::Install(argc, argv);
  std::string capture, layout;
  std::vector<std::string> unsaved;
  bool hold_close = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--hold-close")) hold_close = true;
    if (i + 1 >= argc) continue;
    if (!std::strcmp(argv[i], "--capture")) capture = argv[i + 1];
    if (!std::strcmp(argv[i], "--layout")) layout = argv[i + 1];
    if (!std::strcmp(argv[i], "--unsaved")) unsaved.push_back(argv[i + 1]);
  }
  host::Set_Unsaved_Report([unsaved] { return unsaved; });

  host::Window_Spec spec;
  spec.title = host::Load_String(103) + " - démonstration de la couche hôte";
  spec.width = 768;
  spec.height = 596;
  spec.controls = {
      {Toolbar_Id, host::Kind::Toolbar, "", 0, 0, 768, 36},
      {Video_Id, host::Kind::Video_View, "", 0, 36, 768, 540, host::Style_Accept_Files},
      {Status_Id, host::Kind::Status_Bar, "", 0, 576, 768, 20},
      {Gauge_Id, host::Kind::Drawing_Panel, "", 6, 579, 70, 14},
  };
  host::Window main_window = 0;
  main_window = host::Window_Open(spec, [&main_window, hold_close](const host::Event& e) {
    if (e.type != host::Event_Type::Close) return;
    if (hold_close) {
      std::puts("closing");
      std::fflush(stdout);
      host::Message_Box(main_window, "Enregistrer les modifications ?", "Brantlow", host::Box_Icon::Question,
                        host::Box_Buttons::Yes_No);
      return;
    }
    host::Quit(0);
  });
  host::Menu_Attach(main_window, *host::Load_Menu(163));
  host::Toolbar_Set_Buttons(main_window, Toolbar_Id, std::vector<host::Toolbar_Button>(std::begin(Buttons), std::end(Buttons)));
  host::Status_Set_Parts(main_window, Status_Id, {80, 340, 620, -1});
  host::Status_Set_Text(main_window, Status_Id, 1, " CPC 6128");
  host::Status_Set_Text(main_window, Status_Id, 2, "VBL/HBL/INT (ms) : 20.0000 / 0.0640 / 3.3280");
  host::Status_Set_Text(main_window, Status_Id, 3, host::Load_String(120) + "312 / CRTC 0");
  host::Panel_Draw(main_window, Gauge_Id, Gauge(50));
  auto frame = Test_Frame();
  host::Video_Present(main_window, Video_Id, frame.data(), 768, 270, 768, {0, 0, 768, 1080}, false);

  QTimer::singleShot(0, [] {
    std::puts("ready");
    std::fflush(stdout);
  });
  if (!capture.empty()) {
    QTimer::singleShot(1500, [&] {
      QWidget* top = host::qt::Window_Widget(main_window);
      auto global = [&](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
      QString text;
      text += Rect_Text("window", global(top));
      text += Rect_Text("menu", global(static_cast<QMainWindow*>(top)->menuBar()));
      for (auto [name, id] : {std::pair{"toolbar", Toolbar_Id}, std::pair{"video", Video_Id},
                              std::pair{"status", Status_Id}, std::pair{"panel", Gauge_Id}}) {
        text += Rect_Text(name, global(host::qt::Control_Widget(main_window, id)));
      }
      auto* bar = static_cast<QToolBar*>(host::qt::Control_Widget(main_window, Toolbar_Id));
      QRect rec = bar->actionGeometry(bar->actions().at(10));
      text += Rect_Text("rec_button", QRect(bar->mapToGlobal(rec.topLeft()), rec.size()));
      QFile out(QString::fromStdString(layout));
      if (out.open(QIODevice::WriteOnly)) QTextStream(&out) << text;
      QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(capture));
      host::Quit(0);
    });
  }
  return host::Run_Loop();
}
