// The desktop backend: the host model shown with Qt 6 Widgets. Every widget is touched
// on the GUI thread only; changes made elsewhere are queued to it.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegion>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QSlider>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <map>
#include <mutex>
#include <set>

#include "host/backend.h"
#include "host/loop.h"
#include "host/qt/qt_host.h"
#include "host/resources.h"

namespace host::qt {

// Sound and controllers (sdl_devices.cpp).
bool Sdl_Audio_Open(uint32_t* rate, uint32_t* buffer_frames);
void Sdl_Audio_Close();
int Sdl_Joystick_Count();
bool Sdl_Joystick_Caps(int index, Joystick_Caps& caps);
bool Sdl_Joystick_Read(int index, Joystick_State& state);
void Sdl_Joystick_Poll();

namespace {

bool On_Gui() { return QThread::currentThread() == qApp->thread(); }

// Work from other threads goes through the host's own queue, whose lock the sanitizers
// see; Qt only carries the wake-up. A closure handed over inside Qt's event queue would
// cross threads under Qt's lock alone, and would run out of order with posted tasks.
void In_Gui(std::function<void()> f) {
  if (On_Gui()) {
    f();
  } else {
    Post(std::move(f));
  }
}

// Later, on the GUI thread: for work that may delete the widget whose signal runs now.
// Only ever called on the GUI thread, so Qt's queue carries nothing across threads.
void Later(std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection); }

QColor To_Qt(Color c) {
  return QColor::fromRgbF(std::clamp(c.r, 0.f, 1.f), std::clamp(c.g, 0.f, 1.f), std::clamp(c.b, 0.f, 1.f),
                          std::clamp(c.a, 0.f, 1.f));
}

QFont To_Qt(const Font& f) {
  std::string family = f.family;
  if (family == "Consolas" || family == "Courier New") family = "DejaVu Sans Mono";
  if (family == "Verdana" || family == "Arial" || family == "Tahoma" || family == "MS Shell Dlg") family = "DejaVu Sans";
  QFont q(QString::fromStdString(family));
  q.setPixelSize(std::max(1, static_cast<int>(f.size + 0.5f)));
  q.setBold(f.bold);
  return q;
}

QImage To_Qt(const Image& img) {
  QImage q(img.width, img.height, QImage::Format_ARGB32);
  for (int y = 0; y < img.height; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(q.scanLine(y));
    for (int x = 0; x < img.width; ++x) line[x] = img.At(x, y);
  }
  return q;
}

Qt::Alignment To_Qt(Align h, Align v) {
  Qt::Alignment a;
  a |= h == Align::Leading ? Qt::AlignLeft : h == Align::Center ? Qt::AlignHCenter : Qt::AlignRight;
  a |= v == Align::Leading ? Qt::AlignTop : v == Align::Center ? Qt::AlignVCenter : Qt::AlignBottom;
  return a;
}

void Paint_List(QPainter& p, const Display_List& list, const QRect& area) {
  p.setRenderHint(QPainter::Antialiasing, false);
  for (const auto& op : list.ops) {
    const QRectF r(QPointF(op.x0, op.y0), QPointF(op.x1, op.y1));
    switch (op.type) {
      case Draw_Op::Type::Clear:
        p.fillRect(area, To_Qt(op.color));
        break;
      case Draw_Op::Type::Line: {
        QPen pen(To_Qt(op.color), op.width);
        pen.setCapStyle(Qt::FlatCap);
        if (op.dashed) pen.setDashPattern({1.0 / std::max(op.width, 0.1f), 1.0 / std::max(op.width, 0.1f)});
        p.setPen(pen);
        p.drawLine(QPointF(op.x0, op.y0), QPointF(op.x1, op.y1));
        break;
      }
      case Draw_Op::Type::Fill_Rect:
        p.fillRect(r.normalized(), To_Qt(op.color));
        break;
      case Draw_Op::Type::Frame_Rect:
        p.setPen(QPen(To_Qt(op.color), op.width));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.normalized());
        break;
      case Draw_Op::Type::Gradient_Rect: {
        QLinearGradient g(QPointF(op.x0, op.y0), QPointF(op.x1, op.y1));
        g.setColorAt(0, To_Qt(op.color));
        g.setColorAt(1, To_Qt(op.color2));
        p.fillRect(r.normalized(), QBrush(g));
        break;
      }
      case Draw_Op::Type::Text:
        p.setPen(To_Qt(op.color));
        p.setFont(To_Qt(op.font));
        p.drawText(r.normalized(), static_cast<int>(To_Qt(op.h_align, op.v_align)), QString::fromStdString(op.text));
        break;
    }
  }
}

// ---- Widgets of their own ----------------------------------------------------------------------

class Panel_Widget : public QWidget {
 public:
  Panel_Widget(Window w, int id, QWidget* parent) : QWidget(parent), window_(w), id_(id) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    Paint_List(p, Panel_Content(window_, id_), rect());
  }

 private:
  Window window_;
  int id_;
};

class Video_Widget : public QWidget {
 public:
  Video_Widget(Window w, int id, QWidget* parent) : QWidget(parent), window_(w), id_(id) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Only the rows a frame changed are drawn again; a band that tracking ever missed
    // would stay as drawn (a strip of an early boot frame over a still screen). The whole
    // view is drawn again twice a second whatever changed.
    auto* refresh = new QTimer(this);
    QObject::connect(refresh, &QTimer::timeout, this, [this] { update(); });
    refresh->start(500);
  }

  // A newer frame was presented: only the band of the view its changed rows cover is
  // drawn again (the whole view when its place changed).
  void Frame_Arrived() {
    Video_Change change;
    if (!Video_Pending_Change(window_, id_, change)) return;
    if (change.place) {
      update();
    } else {
      update(Rows_Band(change.top, change.bottom));
    }
  }

 protected:
  // The part of the view rows [top, bottom) of the frame are drawn over, with a row
  // more on each side for the smoothing, which blends neighbours.
  QRect Rows_Band(int top, int bottom) const {
    const Rect_F& d = frame_.destination;
    const int rows = std::max(frame_.height, 1);
    const double scale = (static_cast<double>(d.bottom) - d.top) / rows;
    const int y0 = static_cast<int>(std::floor(d.top + (top - 1) * scale)) - 1;
    const int y1 = static_cast<int>(std::ceil(d.top + (bottom + 1) * scale)) + 1;
    return QRect(0, y0, width(), y1 - y0).intersected(rect());
  }

  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    // Drawn straight from the view's newest buffer, already 0xFFRRGGBB: no copy and no
    // conversion per frame. The buffer stays put until the next paint takes a newer one.
    if (!Video_Hold_Newest_Frame(window_, id_, frame_)) {
      p.fillRect(rect(), Qt::black);
      return;
    }
    const Video_Frame_Ref& f = frame_;
    // Rows changed by frames that came after this paint was asked for, outside what it
    // draws, are drawn by another.
    if (f.changed_place) {
      if (!event->region().contains(rect())) update();
    } else if (f.changed_bottom > f.changed_top) {
      const QRect band = Rows_Band(f.changed_top, f.changed_bottom);
      if (!event->region().contains(band)) update(band);
    }
    const QRectF target(QPointF(f.destination.left, f.destination.top), QPointF(f.destination.right, f.destination.bottom));
    // Black only where the picture leaves the view uncovered (the sides of a wide
    // window, the bottom of a zoomed-out one); the pixels it covers in full are drawn once.
    const QRect covered(QPoint(static_cast<int>(std::ceil(target.left())), static_cast<int>(std::ceil(target.top()))),
                        QPoint(static_cast<int>(std::floor(target.right())) - 1,
                               static_cast<int>(std::floor(target.bottom())) - 1));
    const QRegion uncovered = QRegion(rect()).subtracted(QRegion(covered));
    for (const QRect& band : uncovered) p.fillRect(band, Qt::black);
    const QImage image(reinterpret_cast<const uchar*>(f.pixels), f.width, f.height,
                       static_cast<qsizetype>(f.width) * 4, QImage::Format_RGB32);
    p.setRenderHint(QPainter::SmoothPixmapTransform, f.smooth);
    // Qt hands a fill of a hundred rows or more to its thread pool, whose wake-ups cost
    // more than they save on a picture of this size. Drawn in clipped bands of fewer
    // rows, every pixel is sampled exactly as by one call, on this thread alone.
    constexpr int Band_Rows = 64;
    const QRect asked = event->rect();
    for (int y = asked.top(); y <= asked.bottom(); y += Band_Rows) {
      p.setClipRect(QRect(asked.left(), y, asked.width(), std::min(Band_Rows, asked.bottom() + 1 - y)));
      p.drawImage(target, image);
    }
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    std::vector<std::filesystem::path> files;
    for (const auto& u : e->mimeData()->urls()) {
      if (u.isLocalFile()) files.emplace_back(u.toLocalFile().toStdString());
    }
    e->acceptProposedAction();
    Window w = window_;
    int id = id_;
    Later([w, id, files] { detail::User_Drop(w, id, files); });
  }

 private:
  Window window_;
  int id_;
  Video_Frame_Ref frame_;
};

class Status_Widget : public QFrame {
 public:
  explicit Status_Widget(QWidget* parent) : QFrame(parent) { setFrameShape(QFrame::NoFrame); }
  void Set(const std::vector<int>& edges, const std::vector<std::string>& texts, const QFont& font) {
    while (labels_.size() < edges.size()) {
      auto* l = new QLabel(this);
      l->setFrameShape(QFrame::StyledPanel);
      l->setFrameShadow(QFrame::Sunken);
      l->show();
      labels_.push_back(l);
    }
    while (labels_.size() > edges.size()) {
      delete labels_.back();
      labels_.pop_back();
    }
    edges_ = edges;
    for (size_t i = 0; i < labels_.size(); ++i) {
      labels_[i]->setFont(font);
      labels_[i]->setText(QString::fromStdString(i < texts.size() ? texts[i] : std::string()));
    }
    Layout();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { Layout(); }

 private:
  void Layout() {
    // A part reaching the edge ends its row (a last part without one ends the last row).
    int rows = 0;
    for (size_t i = 0; i < edges_.size(); ++i) rows += edges_[i] < 0 || i + 1 == edges_.size() ? 1 : 0;
    int left = 0, row = 0;
    for (size_t i = 0; i < labels_.size(); ++i) {
      const int right = edges_[i] < 0 ? width() : std::min(edges_[i], width());
      const int top = height() * row / std::max(1, rows), bottom = height() * (row + 1) / std::max(1, rows);
      labels_[i]->setGeometry(left, top, std::max(0, right - left), bottom - top);
      left = right;
      if (edges_[i] < 0) {
        left = 0;
        ++row;
      }
    }
  }
  std::vector<QLabel*> labels_;
  std::vector<int> edges_;
};

class Tool_Bar : public QToolBar {
 public:
  Tool_Bar(Window w, int id, QWidget* parent) : QToolBar(parent), window_(w), id_(id) {
    setIconSize(QSize(Toolbar_Image_Size, Toolbar_Image_Size));
    setMovable(false);
    setFloatable(false);
    // Tight buttons, so that the whole row fits the width of the picture.
    setContentsMargins(0, 0, 0, 0);
    setStyleSheet("QToolBar { spacing: 0px; padding: 0px; border: none; }"
                  "QToolButton { padding: 0px; margin: 0px; border: 1px solid transparent; }"
                  "QToolButton:hover { border: 1px solid #808080; }");
  }
  void Set(const std::vector<Toolbar_Button>& buttons, const std::vector<int>& pictures,
           const std::vector<std::string>& tips) {
    if (actions_.size() != buttons.size()) {
      clear();
      actions_.clear();
      for (size_t i = 0; i < buttons.size(); ++i) {
        QAction* a = addAction(QString());
        const int command = buttons[i].command;
        Window w = window_;
        int id = id_;
        connect(a, &QAction::triggered, [w, id, command] { Later([=] { detail::User_Toolbar(w, id, command); }); });
        // A greyed button takes no mouse event of its own, yet its right click opens a menu.
        if (QWidget* button = widgetForAction(a)) button->installEventFilter(this);
        actions_.push_back(a);
      }
    }
    for (size_t i = 0; i < buttons.size(); ++i) {
      // Qt draws the disabled look from the picture itself.
      const int picture = i < pictures.size() ? pictures[i] : buttons[i].image;
      actions_[i]->setIcon(QIcon(QPixmap::fromImage(To_Qt(Toolbar_Image(picture)))));
      actions_[i]->setEnabled(buttons[i].enabled && buttons[i].command >= 0);
      actions_[i]->setData(buttons[i].command);
      actions_[i]->setToolTip(i < tips.size() ? QString::fromStdString(tips[i]) : QString());
    }
  }
  // The centre of a button in the toolbar, for tests and probes.
  QRect Button_Rect(int index) const {
    if (index < 0 || index >= static_cast<int>(actions_.size())) return {};
    return actionGeometry(actions_[index]);
  }

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override { Right_Click(e->pos()); }
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* button = qobject_cast<QWidget*>(watched);
    if (e->type() != QEvent::ContextMenu || !button) return false;
    Right_Click(button->mapTo(this, static_cast<QContextMenuEvent*>(e)->pos()));
    return true;
  }

 private:
  void Right_Click(QPoint at_bar) {
    QAction* a = actionAt(at_bar);
    if (!a) return;
    const int command = a->data().toInt();
    const QPoint at = mapTo(window(), at_bar);
    Window w = window_;
    Later([=] { detail::User_Right_Click(w, command, at.x(), at.y()); });
  }

  Window window_;
  int id_;
  std::vector<QAction*> actions_;
};

// An edit that hands Tab and Return to the application instead of moving the focus.
class Key_Filter : public QObject {
 public:
  Key_Filter(Window w, int id, QObject* parent) : QObject(parent), window_(w), id_(id) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    uint16_t vk = k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab ? Vk_Tab
                  : k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter ? Vk_Return
                                                                            : 0;
    if (!vk) return false;
    Window w = window_;
    int id = id_;
    Later([=] { detail::User_Edit_Key(w, id, vk); });
    return true;
  }

 private:
  Window window_;
  int id_;
};

// A text view whose wheel goes to the application (which scrolls what it shows) instead
// of scrolling the widget.
class Wheel_Filter : public QObject {
 public:
  Wheel_Filter(Window w, int id, QObject* parent) : QObject(parent), window_(w), id_(id) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::Wheel) return false;
    const int delta = static_cast<QWheelEvent*>(e)->angleDelta().y();
    if (delta == 0) return false;
    Window w = window_;
    int id = id_;
    Later([=] { detail::User_Wheel(w, id, delta); });
    return true;
  }

 private:
  Window window_;
  int id_;
};

// ---- Top-level windows -------------------------------------------------------------------------------

// A close asked by a signal while a dialog runs its own loop waits until no dialog is
// left: closing the main window under a dialog would delete the dialog (a child of the
// window) while its loop still runs on the stack.
int g_modal_depth = 0;          // dialogs running their loop now; GUI thread only
bool g_signal_close_waits = false;  // a signal asked to close while one ran
void Close_On_Signal();
struct Modal_Scope {
  Modal_Scope() { ++g_modal_depth; }
  ~Modal_Scope() {
    --g_modal_depth;
    // Only a close still waiting when this runs: two dialogs ending make one close.
    if (g_signal_close_waits) Later([] {
      if (g_signal_close_waits) Close_On_Signal();
    });
  }
  Modal_Scope(const Modal_Scope&) = delete;
  Modal_Scope& operator=(const Modal_Scope&) = delete;
};

class Host_Window : public QMainWindow {
 public:
  Host_Window(Window id, QWidget* parent) : QMainWindow(parent), id_(id) {
    canvas = new QWidget(this);
    canvas->setObjectName("canvas");
    setCentralWidget(canvas);
    setFocusPolicy(Qt::StrongFocus);
    canvas->setFocusPolicy(Qt::NoFocus);
    menuBar()->installEventFilter(this);
  }
  Window Id() const { return id_; }
  QWidget* canvas;
  std::map<int, QWidget*> widgets;
  std::map<int, size_t> log_runs;  // runs already shown by each text log
  bool closing_by_model = false;
  bool keys_to_app = false;  // the window takes Tab and plain keys itself (it has a video view)
  bool applying_size = false;
  bool menu_dirty = false;

  void Apply_Size(int w, int h) {
    applying_size = true;
    const int bar = menuBar()->actions().isEmpty() ? 0 : menuBar()->sizeHint().height();
    resize(w, h + bar);
    applying_size = false;
  }

 protected:
  bool event(QEvent* e) override {
    if (keys_to_app && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)) {
      auto* k = static_cast<QKeyEvent*>(e);
      // An open menu sends the keys it does not use to the bar, whence they would come
      // here (a held key's repeats): the machine let its keys go when the menu opened.
      if (QApplication::activePopupWidget() != nullptr) {
        k->accept();
        return true;
      }
      if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
        Key(k);
        return true;
      }
    }
    return QMainWindow::event(e);
  }
  void keyPressEvent(QKeyEvent* e) override { Key(e); }
  void keyReleaseEvent(QKeyEvent* e) override { Key(e); }
  // The menu bar takes the keyboard after Escape from one of its menus or a lone Alt,
  // and would then open a menu and run its items on keys the machine also gets. In a
  // window whose keys are the machine's, its keys stay the machine's: the bar gives the
  // focus straight back, and a key that reaches it meanwhile goes to the machine. Its
  // menus open with the mouse (or the program's own keys). An open menu hands the bar
  // the keys it does not use itself (Left and Right go to the next menu): those stay the
  // menus'.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (!keys_to_app || watched != menuBar()) return QMainWindow::eventFilter(watched, e);
    const bool menu_open = QApplication::activePopupWidget() != nullptr;
    switch (e->type()) {
      case QEvent::FocusIn: {
        QPointer<Host_Window> self = this;
        QTimer::singleShot(0, this, [self] {
          if (!self || !self->menuBar()->hasFocus() || QApplication::activePopupWidget() != nullptr) return;
          // Losing the focus ends the bar's keyboard mode and its highlight (setting no
          // active action instead leaves it as if a menu were open: the next click on
          // another title opened nothing).
          self->setFocus(Qt::OtherFocusReason);
        });
        return false;
      }
      case QEvent::ShortcutOverride:
        if (menu_open) return false;
        e->accept();  // no shortcut of the bar's: the key comes as a key press
        return true;
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        if (menu_open) return false;
        Key(static_cast<QKeyEvent*>(e));
        return true;
      default: return false;
    }
  }
  void closeEvent(QCloseEvent* e) override {
    if (closing_by_model) {
      e->accept();
      return;
    }
    e->ignore();
    Window w = id_;
    Later([w] { detail::User_Close(w); });
  }
  void resizeEvent(QResizeEvent* e) override {
    QMainWindow::resizeEvent(e);
    if (applying_size) return;
    // The size is read when the news is delivered, not when it was posted: the first show
    // reports the size the window opened at, and a size the program set just after it
    // (the saved zoom) must not be undone by that older one.
    Window w = id_;
    QPointer<QWidget> area = canvas;
    Later([w, area] {
      if (area) detail::User_Resize(w, area->width(), area->height());
    });
  }
  void changeEvent(QEvent* e) override {
    QMainWindow::changeEvent(e);
    Window w = id_;
    if (e->type() == QEvent::WindowStateChange) {
      const bool minimized = isMinimized();
      const bool was = static_cast<QWindowStateChangeEvent*>(e)->oldState() & Qt::WindowMinimized;
      if (minimized != was) Later([w, minimized] { detail::User_Minimize(w, minimized); });
    } else if (e->type() == QEvent::ActivationChange) {
      const bool active = isActiveWindow();
      if (!active) repeats_.Forget();
      Later([w, active] { detail::User_Focus(w, active); });
    }
  }

 public:
  // A popup took the keyboard while the window stays active.
  void Keyboard_Taken() { repeats_.Forget(); }

 private:
  void Key(QKeyEvent* e) {
    Qt_Key q;
    q.key = e->key();
    q.keypad = e->modifiers() & Qt::KeypadModifier;
    q.native_scan = e->nativeScanCode();
    q.native_virtual = e->nativeVirtualKey();
    q.auto_repeat = e->isAutoRepeat();
    q.press = e->type() == QEvent::KeyPress;
    q.auto_repeat = repeats_.Repeat(q, e->timestamp());
    if (const auto text = e->text().toUcs4(); !text.isEmpty()) q.text = text.front();
    Key_Event k;
    const auto m = e->modifiers();
    if (Translate_Key(q, k)) {
      detail::User_Key(id_, k, m & Qt::ShiftModifier, m & Qt::ControlModifier, m & Qt::AltModifier);
    }
    if (q.press) {
      for (char32_t c : e->text().toUcs4()) {
        if (c >= 0x20 && c != 0x7F) detail::User_Char(id_, c);
      }
    }
    e->accept();
  }
  Window id_;
  Key_Repeat_Judge repeats_;
};

std::map<Window, Host_Window*> g_windows;  // GUI thread only

Host_Window* Find(Window w) {
  auto it = g_windows.find(w);
  return it == g_windows.end() ? nullptr : it->second;
}

QString Style_Sheet(const detail::Control_View& v) {
  QString s;
  if (v.text_rgb >= 0) s += QString("color: #%1;").arg(v.text_rgb, 6, 16, QChar('0'));
  if (v.back_rgb >= 0) s += QString("background-color: #%1;").arg(v.back_rgb, 6, 16, QChar('0'));
  return s;
}

void Apply(Host_Window* hw, int id, Change what);

QWidget* Create(Host_Window* hw, int id) {
  detail::Control_View v;
  if (!detail::Control_Snapshot(hw->Id(), id, v)) return nullptr;
  const Window w = hw->Id();
  QWidget* parent = hw->canvas;
  QWidget* widget = nullptr;
  switch (v.spec.kind) {
    case Kind::Static:
    case Kind::Picture:
      widget = new QLabel(parent);
      break;
    case Kind::Button: {
      auto* b = new QPushButton(parent);
      b->setDefault(v.spec.style & Style_Default);
      QObject::connect(b, &QPushButton::clicked, [w, id] { Later([=] { detail::User_Click(w, id); }); });
      widget = b;
      break;
    }
    case Kind::Check: {
      auto* b = new QCheckBox(parent);
      QObject::connect(b, &QCheckBox::clicked, [w, id] { Later([=] { detail::User_Click(w, id); }); });
      widget = b;
      break;
    }
    case Kind::Radio: {
      auto* b = new QRadioButton(parent);
      b->setAutoExclusive(false);  // the model keeps the groups
      QObject::connect(b, &QRadioButton::clicked, [w, id] { Later([=] { detail::User_Click(w, id); }); });
      widget = b;
      break;
    }
    case Kind::Combo: {
      auto* c = new QComboBox(parent);
      QObject::connect(c, QOverload<int>::of(&QComboBox::activated),
                       [w, id](int index) { Later([=] { detail::User_Select(w, id, index); }); });
      widget = c;
      break;
    }
    case Kind::Edit: {
      if (v.spec.style & Style_Multiline) {
        auto* e = new QPlainTextEdit(parent);
        QObject::connect(e, &QPlainTextEdit::textChanged, [w, id, e] {
          if (e->property("model_update").toBool()) return;
          const std::string t = e->toPlainText().toStdString();
          Later([=] { detail::User_Edit(w, id, t); });
        });
        // A plain text edit scrolls by lines: the bar's value is the first line shown.
        QObject::connect(e->verticalScrollBar(), &QScrollBar::valueChanged, [w, id, e](int line) {
          if (e->property("model_update").toBool()) return;
          Later([=] { detail::User_Scroll_Text(w, id, line); });
        });
        e->setReadOnly(v.spec.style & Style_Read_Only);
        if (v.spec.style & Style_Want_Wheel) e->viewport()->installEventFilter(new Wheel_Filter(w, id, e));
        widget = e;
      } else {
        auto* e = new QLineEdit(parent);
        // A name shown, not asked for: typing would change what nothing reads back.
        e->setReadOnly(v.spec.style & Style_Read_Only);
        if (v.spec.style & Style_Hex_Only) {
          e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9A-Fa-f]*"), e));
        }
        QObject::connect(e, &QLineEdit::textEdited, [w, id](const QString& t) {
          const std::string s = t.toStdString();
          Later([=] { detail::User_Edit(w, id, s); });
        });
        widget = e;
      }
      if (v.spec.style & Style_Want_Keys) widget->installEventFilter(new Key_Filter(w, id, widget));
      break;
    }
    case Kind::Rich_Text:
    case Kind::Text_Log: {
      auto* t = new QTextEdit(parent);
      t->setReadOnly(v.spec.kind == Kind::Text_Log || (v.spec.style & Style_Read_Only));
      t->setAcceptRichText(false);
      if (v.spec.style & Style_Want_Wheel) t->viewport()->installEventFilter(new Wheel_Filter(w, id, t));
      if (v.spec.kind == Kind::Rich_Text && !t->isReadOnly()) {
        QObject::connect(t, &QTextEdit::textChanged, [w, id, t] {
          if (t->property("model_update").toBool()) return;
          const std::string s = t->toPlainText().toStdString();
          Later([=] { detail::User_Edit(w, id, s); });
        });
      }
      widget = t;
      break;
    }
    case Kind::List: {
      auto* l = new QListWidget(parent);
      l->setSelectionMode(QAbstractItemView::SingleSelection);
      l->setEditTriggers(QAbstractItemView::NoEditTriggers);
      l->setUniformItemSizes(true);
      QObject::connect(l, &QListWidget::currentRowChanged, [w, id](int row) {
        if (row >= 0) Later([=] { detail::User_Select(w, id, row); });
      });
      QObject::connect(l, &QListWidget::itemActivated, [w, id, l](QListWidgetItem* item) {
        const int row = l->row(item);
        if (row >= 0) Later([=] { detail::User_Activate(w, id, row); });
      });
      widget = l;
      break;
    }
    case Kind::Trackbar:
    case Kind::Scroll_Bar: {
      QAbstractSlider* s;
      const auto o = (v.spec.style & Style_Vertical) ? Qt::Vertical : Qt::Horizontal;
      if (v.spec.kind == Kind::Trackbar) {
        s = new QSlider(o, parent);
      } else {
        s = new QScrollBar(o, parent);
      }
      QObject::connect(s, &QAbstractSlider::valueChanged,
                       [w, id](int value) { Later([=] { detail::User_Scroll(w, id, value); }); });
      widget = s;
      break;
    }
    case Kind::Progress_Bar:
      widget = new QProgressBar(parent);
      break;
    case Kind::Group_Box:
      widget = new QGroupBox(parent);
      widget->lower();
      break;
    case Kind::Drawing_Panel:
      widget = new Panel_Widget(w, id, parent);
      break;
    case Kind::Video_View: {
      auto* vv = new Video_Widget(w, id, parent);
      vv->setAcceptDrops(v.spec.style & Style_Accept_Files);
      hw->keys_to_app = true;
      widget = vv;
      break;
    }
    case Kind::Status_Bar:
      widget = new Status_Widget(parent);
      break;
    case Kind::Toolbar:
      widget = new Tool_Bar(w, id, parent);
      break;
  }
  widget->setObjectName(QString("control_%1").arg(id));
  hw->widgets[id] = widget;
  Apply(hw, id, Change::Geometry);
  for (Change c : {Change::Text, Change::Range, Change::Value, Change::Items, Change::Enabled, Change::Colors,
                   Change::Font, Change::Log, Change::Status, Change::Toolbar, Change::Visible, Change::Max_Length,
                   Change::Scroll}) {
    Apply(hw, id, c);
  }
  return widget;
}

// A text pane shows the text set as a whole, then the runs appended to it in their
// styles. A new whole text (or a cleared log) starts over; appended runs scroll to the
// end, a whole text alone is shown from its top.
void Sync_Text(Host_Window* hw, int id, QTextEdit* t, const detail::Control_View& v, bool whole) {
  size_t appended = 0;
  for (const auto& run : v.runs) appended += run.first.size();
  QString base = QString::fromStdString(v.spec.text.substr(0, v.spec.text.size() - std::min(appended, v.spec.text.size())));
  base.remove('\r');
  size_t& shown = hw->log_runs[id];
  if (whole || v.runs.size() < shown || (shown == 0 && t->toPlainText() != base)) {
    t->setProperty("model_update", true);
    t->setCurrentCharFormat(QTextCharFormat());  // the styles of appended runs do not carry over
    t->setPlainText(base);
    t->setProperty("model_update", false);
    shown = 0;
    if (v.runs.empty()) {
      t->moveCursor(QTextCursor::Start);
      t->ensureCursorVisible();
      return;
    }
  }
  if (shown == v.runs.size()) return;
  QTextCursor cursor(t->document());
  cursor.movePosition(QTextCursor::End);
  for (; shown < v.runs.size(); ++shown) {
    const auto& [run, style] = v.runs[shown];
    QTextCharFormat f;
    f.setFontWeight(style.bold ? QFont::Bold : QFont::Normal);
    const int32_t rgb = style.rgb >= 0 ? style.rgb : v.text_rgb;
    if (rgb >= 0) f.setForeground(QColor(QRgb(rgb)));
    QString s = QString::fromStdString(run);
    s.remove('\r');
    cursor.insertText(s, f);
  }
  t->moveCursor(QTextCursor::End);
  t->ensureCursorVisible();
}

void Apply(Host_Window* hw, int id, Change what) {
  auto it = hw->widgets.find(id);
  if (it == hw->widgets.end()) return;
  QWidget* widget = it->second;
  if (what == Change::Video) {
    if (auto* video = dynamic_cast<Video_Widget*>(widget)) {
      video->Frame_Arrived();
      return;
    }
  }
  if (what == Change::Panel || what == Change::Video) {
    widget->update();
    return;
  }
  detail::Control_View v;
  if (!detail::Control_Snapshot(hw->Id(), id, v)) return;
  const QString text = QString::fromStdString(v.spec.text);
  QSignalBlocker block(widget);
  switch (what) {
    case Change::Geometry:
      widget->setGeometry(v.spec.x, v.spec.y, v.spec.width, v.spec.height);
      break;
    case Change::Visible:
      widget->setVisible(v.visible);
      break;
    case Change::Enabled:
      widget->setEnabled(v.enabled);
      break;
    case Change::Colors:
      // Controls keep their own look until the application colours them.
      if (v.text_rgb < 0 && v.back_rgb < 0 && !widget->property("coloured").toBool()) break;
      widget->setProperty("coloured", true);
      widget->setStyleSheet(Style_Sheet(v));
      if (auto* t = qobject_cast<QTextEdit*>(widget); t && v.back_rgb >= 0) {
        QPalette p = t->palette();
        p.setColor(QPalette::Base, QColor(QRgb(v.back_rgb)));
        t->setPalette(p);
      }
      break;
    case Change::Font:
      widget->setFont(To_Qt(v.font));
      break;
    case Change::Max_Length:
      if (auto* e = qobject_cast<QLineEdit*>(widget)) e->setMaxLength(v.max_length > 0 ? v.max_length : 32767);
      break;
    case Change::Focus:
      widget->setFocus();
      break;
    case Change::Scroll:
      if (auto* pe = qobject_cast<QPlainTextEdit*>(widget)) {
        const bool linked = v.scroll_link != 0;
        pe->setLineWrapMode(linked ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        pe->setVerticalScrollBarPolicy(v.scroll_bar ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        pe->setHorizontalScrollBarPolicy(linked ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        pe->setProperty("model_update", true);
        pe->verticalScrollBar()->setValue(v.scroll_line);
        pe->setProperty("model_update", false);
      }
      break;
    case Change::Text:
      if (auto* l = qobject_cast<QLabel*>(widget)) {
        // Lines end with "\r\n" in the program's texts; a label breaks at "\n" alone.
        l->setText(QString(text).remove(QChar('\r')));
      } else if (auto* b = qobject_cast<QAbstractButton*>(widget)) {
        b->setText(text);
      } else if (auto* e = qobject_cast<QLineEdit*>(widget)) {
        if (e->text() != text) e->setText(text);
      } else if (auto* pe = qobject_cast<QPlainTextEdit*>(widget)) {
        // Lines end with "\r\n" in the program's texts; the edit breaks at "\n" alone.
        const QString plain = QString(text).remove(QChar('\r'));
        pe->setProperty("model_update", true);
        if (pe->toPlainText() != plain) pe->setPlainText(plain);
        pe->verticalScrollBar()->setValue(v.scroll_line);  // a text given is shown from its top
        pe->setProperty("model_update", false);
      } else if (auto* te = qobject_cast<QTextEdit*>(widget)) {
        Sync_Text(hw, id, te, v, true);
      } else if (auto* g = qobject_cast<QGroupBox*>(widget)) {
        g->setTitle(text);
      } else if (auto* c = qobject_cast<QComboBox*>(widget); c && c->isEditable()) {
        c->setEditText(text);
      }
      break;
    case Change::Range:
    case Change::Value:
      if (auto* b = qobject_cast<QAbstractButton*>(widget); b && b->isCheckable()) {
        b->setChecked(v.value != 0);
      } else if (auto* s = qobject_cast<QAbstractSlider*>(widget)) {
        s->setRange(v.minimum, v.maximum);
        s->setValue(v.value);
      } else if (auto* p = qobject_cast<QProgressBar*>(widget)) {
        p->setRange(v.minimum, v.maximum);
        p->setValue(v.value);
      } else if (auto* c = qobject_cast<QComboBox*>(widget)) {
        c->setCurrentIndex(v.value);
      } else if (auto* l = qobject_cast<QListWidget*>(widget)) {
        l->setCurrentRow(v.value);
        if (v.value < 0) l->clearSelection();
      }
      break;
    case Change::Items:
      if (auto* c = qobject_cast<QComboBox*>(widget)) {
        c->clear();
        for (const auto& i : v.items) c->addItem(QString::fromStdString(i));
        c->setCurrentIndex(v.value);
      } else if (auto* l = qobject_cast<QListWidget*>(widget)) {
        const int scrolled = l->verticalScrollBar()->value();
        l->clear();
        for (const auto& i : v.items) l->addItem(QString::fromStdString(i));
        l->setCurrentRow(v.value);
        if (v.value < 0) l->clearSelection();
        l->verticalScrollBar()->setValue(scrolled);
      }
      break;
    case Change::Log:
      if (auto* t = qobject_cast<QTextEdit*>(widget)) Sync_Text(hw, id, t, v, false);
      break;
    case Change::Status:
      if (auto* s = dynamic_cast<Status_Widget*>(widget)) s->Set(v.part_edges, v.part_texts, To_Qt(v.font));
      break;
    case Change::Toolbar:
      if (auto* t = dynamic_cast<Tool_Bar*>(widget)) t->Set(v.buttons, v.button_pictures, v.button_tips);
      break;
    default:
      break;
  }
}

// Only items standing for a setting show a tick box; an action the program ticks all
// the same shows its tick.
void Show_Tick(QAction* a, const Menu_Item& item) {
  a->setCheckable(item.checkable || item.checked);
  a->setChecked(item.checked);
}

void Build_Menu(Host_Window* hw) {
  hw->menu_dirty = false;
  detail::Window_View wv;
  if (!detail::Window_Snapshot(hw->Id(), wv)) return;
  QMenuBar* bar = hw->menuBar();
  const bool had_menu = !bar->actions().isEmpty();
  bar->clear();
  if (!wv.has_menu) {
    if (had_menu) hw->Apply_Size(wv.width, wv.height);
    return;
  }
  const Window w = hw->Id();
  for (const auto& popup : wv.menu.popups) {
    QMenu* m = bar->addMenu(QString::fromStdString(popup.title));
    for (const auto& item : popup.items) {
      if (item.separator) {
        m->addSeparator();
        continue;
      }
      QAction* a = m->addAction(QString::fromStdString(item.text));
      Show_Tick(a, item);
      a->setEnabled(item.enabled);
      const int command = item.command;
      QObject::connect(a, &QAction::triggered, [w, command, a] {
        // The program ticks the item if it will: Qt's own toggle would show a tick the
        // setting behind it does not have.
        a->setChecked(Menu_Checked(w, command));
        Later([=] { detail::User_Menu(w, command); });
      });
    }
  }
  if (!had_menu) hw->Apply_Size(wv.width, wv.height);  // the client area keeps its size under the new bar
}

void Open_Window(Window w) {
  detail::Window_View wv;
  if (!detail::Window_Snapshot(w, wv)) return;
  Host_Window* owner = Find(wv.owner);
  auto* hw = new Host_Window(w, owner);
  if (owner) hw->setWindowFlag(Qt::Dialog);
  if (wv.modal) hw->setWindowModality(Qt::ApplicationModal);
  hw->setAttribute(Qt::WA_DeleteOnClose, false);
  g_windows[w] = hw;
  hw->setWindowTitle(QString::fromStdString(wv.title));
  for (int id : detail::Control_Ids(w)) Create(hw, id);
  Build_Menu(hw);
  hw->Apply_Size(wv.width, wv.height);
  if (wv.fullscreen) {
    hw->showFullScreen();
  } else if (wv.visible) {
    hw->show();
  }
}

void Close_Window(Window w) {
  Host_Window* hw = Find(w);
  if (!hw) return;
  g_windows.erase(w);
  hw->closing_by_model = true;
  hw->hide();
  hw->deleteLater();
}

class Qt_Backend final : public Backend {
 public:
  std::atomic<bool> wake_pending{false};
  std::mutex repaint_mutex;
  std::set<std::pair<Window, int>> repaint_pending;
  // The wake-up: a counter any thread adds to, which the GUI thread's loop watches.
  int wake_fd = -1;

  Qt_Backend() {
    wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) return;
    auto* notifier = new QSocketNotifier(wake_fd, QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [this] {
      uint64_t count;
      [[maybe_unused]] const ssize_t got = ::read(wake_fd, &count, sizeof count);
      // Cleared before the drain: a task posted from now on wakes the loop again.
      wake_pending = false;
      detail::Drain_UI_Queue();
    });
  }

  void Wake() override {
    if (wake_pending.exchange(true)) return;
    const uint64_t one = 1;
    if (wake_fd >= 0 && ::write(wake_fd, &one, sizeof one) == static_cast<ssize_t>(sizeof one)) return;
    // No counter (the system refused one): Qt's own queue carries the wake-up.
    QMetaObject::invokeMethod(
        qApp,
        [this] {
          wake_pending = false;
          detail::Drain_UI_Queue();
        },
        Qt::QueuedConnection);
  }
  int Run_Loop() override {
    detail::Drain_UI_Queue();
    return QApplication::exec();
  }
  void Quit(int code) override {
    // Queued on the GUI thread: an exit asked before the loop runs ends that loop.
    In_Gui([code] { QMetaObject::invokeMethod(qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection); });
  }
  void Run_Modal(Window, const std::function<bool()>& done) override {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (done()) loop.quit();
    });
    poll.start();
    detail::Drain_UI_Queue();
    Modal_Scope modal;
    if (!done()) loop.exec();
  }

  void Window_Opened(Window w) override { In_Gui([w] { Open_Window(w); }); }
  void Window_Closed(Window w) override { In_Gui([w] { Close_Window(w); }); }
  void Window_Changed(Window w, Change what) override {
    In_Gui([w, what] {
      Host_Window* hw = Find(w);
      if (!hw) return;
      detail::Window_View wv;
      if (!detail::Window_Snapshot(w, wv)) return;
      switch (what) {
        case Change::Title:
          hw->setWindowTitle(QString::fromStdString(wv.title));
          break;
        case Change::Size:
          hw->Apply_Size(wv.width, wv.height);
          break;
        case Change::Fullscreen:
          // Only the full-screen flag changes: a maximised window comes back maximised.
          if (wv.fullscreen) {
            hw->setWindowState(hw->windowState() | Qt::WindowFullScreen);
          } else {
            hw->setWindowState(hw->windowState() & ~Qt::WindowFullScreen);
          }
          hw->show();
          break;
        case Change::Shown:
          hw->setVisible(wv.visible);
          break;
        case Change::Menu:
          // Rebuilt later: the action whose signal runs now must not be deleted under it.
          if (!hw->menu_dirty) {
            hw->menu_dirty = true;
            Later([w] {
              if (Host_Window* h = Find(w)) Build_Menu(h);
            });
          }
          break;
        default:
          break;
      }
    });
  }
  void Control_Added(Window w, int id) override {
    In_Gui([w, id] {
      if (Host_Window* hw = Find(w)) {
        if (QWidget* widget = Create(hw, id)) widget->show();
      }
    });
  }
  void Control_Changed(Window w, int id, Change what) override {
    if (what == Change::Panel || what == Change::Video) {
      // Pictures come from worker threads, at any rate: one repaint request at a time.
      {
        std::lock_guard<std::mutex> lock(repaint_mutex);
        if (!repaint_pending.insert({w, id}).second) return;
      }
      In_Gui([this, w, id, what] {
        {
          std::lock_guard<std::mutex> lock(repaint_mutex);
          repaint_pending.erase({w, id});
        }
        if (Host_Window* hw = Find(w)) Apply(hw, id, what);
      });
      return;
    }
    In_Gui([w, id, what] {
      if (Host_Window* hw = Find(w)) Apply(hw, id, what);
    });
  }
  void Show_Popup(Window w, int popup, int x, int y) override {
    In_Gui([w, popup, x, y] {
      Host_Window* hw = Find(w);
      detail::Window_View wv;
      if (!hw || !detail::Window_Snapshot(w, wv) || popup >= static_cast<int>(wv.menu.popups.size())) return;
      QMenu menu(hw);
      for (const auto& item : wv.menu.popups[popup].items) {
        if (item.separator) {
          menu.addSeparator();
          continue;
        }
        QAction* a = menu.addAction(QString::fromStdString(item.text));
        Show_Tick(a, item);
        a->setEnabled(item.enabled);
        a->setData(item.command);
      }
      QAction* chosen;
      {
        Modal_Scope modal;
        chosen = menu.exec(hw->canvas->mapToGlobal(QPoint(x, y)));
      }
      if (chosen) {
        const int command = chosen->data().toInt();
        Later([w, command] { detail::User_Menu(w, command); });
      }
    });
  }

  Box_Result Message_Box(Window owner, const std::string& text, const std::string& caption, Box_Icon icon,
                         Box_Buttons buttons) override {
    QMessageBox::Icon qi = icon == Box_Icon::Error         ? QMessageBox::Critical
                           : icon == Box_Icon::Warning     ? QMessageBox::Warning
                           : icon == Box_Icon::Information ? QMessageBox::Information
                           : icon == Box_Icon::Question    ? QMessageBox::Question
                                                           : QMessageBox::NoIcon;
    QMessageBox::StandardButtons b = buttons == Box_Buttons::Ok          ? QMessageBox::Ok
                                     : buttons == Box_Buttons::Ok_Cancel ? QMessageBox::Ok | QMessageBox::Cancel
                                     : buttons == Box_Buttons::Yes_No    ? QMessageBox::Yes | QMessageBox::No
                                     : buttons == Box_Buttons::Yes_No_Cancel
                                         ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
                                         : QMessageBox::Retry | QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    QMessageBox box(qi, QString::fromStdString(caption), QString::fromStdString(text), b, Find(owner));
    // Saving here always means under another name.
    if (QAbstractButton* save = box.button(QMessageBox::Save)) save->setText("Save As...");
    // Return never takes the answer that loses something.
    if (buttons == Box_Buttons::Yes_No) box.setDefaultButton(QMessageBox::No);
    if (buttons == Box_Buttons::Retry_Save_Discard_Cancel) box.setDefaultButton(QMessageBox::Retry);
    int answer;
    {
      Modal_Scope modal;
      answer = box.exec();
    }
    switch (answer) {
      case QMessageBox::Retry:
        return Box_Result::Retry;
      case QMessageBox::Save:
        return Box_Result::Save;
      case QMessageBox::Discard:
        return Box_Result::Discard;
      case QMessageBox::Ok:
        return Box_Result::Ok;
      case QMessageBox::Yes:
        return Box_Result::Yes;
      case QMessageBox::No:
        return Box_Result::No;
      default:
        return Box_Result::Cancel;
    }
  }

  std::optional<std::filesystem::path> File_Dialog(Window owner, const File_Dialog_Spec& spec, bool save) override {
    QStringList filters;
    for (const auto& f : spec.filters) {
      QStringList patterns;
      for (const auto& p : f.patterns) patterns << QString::fromStdString(p);
      filters << QString::fromStdString(f.description) + " (" + patterns.join(' ') + ")";
    }
    QString start = QString::fromStdString(spec.folder.string());
    if (!spec.file_name.empty()) start = QString::fromStdString((spec.folder / spec.file_name).string());
    const QString title = QString::fromStdString(spec.title);
    Modal_Scope modal;
    QString chosen = save ? QFileDialog::getSaveFileName(Find(owner), title, start, filters.join(";;"))
                          : QFileDialog::getOpenFileName(Find(owner), title, start, filters.join(";;"));
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
  }

  // The widgets paint themselves into the picture: the same pixels the screen gets,
  // whatever covers the window there.
  bool Capture(Window w, int control, bool with_menu, Window_Picture& out) override {
    Host_Window* hw = Find(w);
    if (!hw) return false;
    QWidget* source = hw->canvas;
    QRect area = source->rect();
    if (control != 0) {
      auto it = hw->widgets.find(control);
      if (it == hw->widgets.end()) return false;
      source = it->second;
      area = source->rect();
    } else if (with_menu && hw->menuWidget() != nullptr && hw->menuWidget()->isVisible()) {
      // The menu bar and the client area below it, as one picture.
      source = hw;
      const QRect client = hw->canvas->geometry();
      area = QRect(0, hw->menuWidget()->geometry().top(), client.width(),
                   client.bottom() + 1 - hw->menuWidget()->geometry().top());
    }
    if (area.width() <= 0 || area.height() <= 0) return false;
    QPixmap pixmap = source->grab(area);
    pixmap.setDevicePixelRatio(1);
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    out.width = image.width();
    out.height = image.height();
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
      const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
      for (int x = 0; x < out.width; ++x) out.pixels[static_cast<size_t>(y) * out.width + x] = line[x] & 0xFFFFFF;
    }
    return true;
  }
  bool Audio_Open(uint32_t* rate, uint32_t* buffer_frames) override { return Sdl_Audio_Open(rate, buffer_frames); }
  void Audio_Close() override { Sdl_Audio_Close(); }
  int Joystick_Count() override { return Sdl_Joystick_Count(); }
  bool Joystick_Caps_Of(int index, Joystick_Caps& caps) override { return Sdl_Joystick_Caps(index, caps); }
  bool Joystick_Read(int index, Joystick_State& state) override { return Sdl_Joystick_Read(index, state); }
};

Qt_Backend* g_backend = nullptr;

}  // namespace

namespace {

// SIGINT (Ctrl+C in the terminal), SIGTERM and SIGHUP (the terminal closed) close the
// main window as its close box does, so the configuration and the changed disks are
// written back. The user may go back from that close (a disk that could not be written):
// the next signal closes it again the same way, and signals that come while the close
// asks are left to its question. Signals that come together (a logout sends TERM and HUP
// at once) make one close: none of them ends the program without it. A close that does
// not end (a question nobody answers) is not forever: a signal 5 s or more after the
// first one of that close ends the program at once, with a line on stderr naming what it
// leaves unwritten. A SIGHUP the program was started ignoring (nohup) stays ignored.
int g_signal_pipe[2] = {-1, -1};

constexpr int64_t Late_Signal_Ns = 5'000'000'000;
// A late signal handed to the UI thread ends the program there; one more this long after
// it finds a UI thread that does not answer (stuck outside its loop), and ends it itself.
constexpr int64_t Unanswered_Ns = 2'000'000'000;

// Monotonic times of the first signal of the close asked or under way (0: none, cleared
// when that close is over) and of the latest signal, with its number; set by the handler.
std::atomic<int64_t> g_first_signal_ns{0};
std::atomic<int64_t> g_last_signal_ns{0};
std::atomic<int> g_last_signal{0};
std::atomic<int64_t> g_late_handed_ns{0};
static_assert(std::atomic<int64_t>::is_always_lock_free);
// The line of a program that does not answer, made beforehand: the handler may not build it.
char g_unanswered_line[200];
size_t g_unanswered_size = 0;

int64_t Monotonic_Ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void On_Signal(int signal_number) {
  // The interrupted thread may be between a call and its look at errno.
  const int saved_errno = errno;
  const int64_t now = Monotonic_Ns();
  int64_t none = 0;
  g_first_signal_ns.compare_exchange_strong(none, now);
  g_last_signal.store(signal_number);
  g_last_signal_ns.store(now);
  if (now - g_first_signal_ns.load() >= Late_Signal_Ns) {
    int64_t handed = 0;
    if (!g_late_handed_ns.compare_exchange_strong(handed, now) && now - handed >= Unanswered_Ns) {
      [[maybe_unused]] const ssize_t said = ::write(2, g_unanswered_line, g_unanswered_size);
      _exit(128 + signal_number);
    }
  }
  const char byte = static_cast<char>(signal_number);
  // A full pipe already holds a close to come.
  [[maybe_unused]] const ssize_t written = ::write(g_signal_pipe[1], &byte, 1);
  errno = saved_errno;
}

const char* Signal_Name(int signal_number) {
  return signal_number == SIGINT ? "SIGINT" : signal_number == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// The close that did not end is given up: what the program still holds is named, and
// nothing more runs (no close, no writing back, no destructors).
[[noreturn]] void End_At_Once(int signal_number, int64_t after_ns) {
  std::string line = std::string(program_invocation_short_name) + ": " + Signal_Name(signal_number) + " " +
                     std::to_string(after_ns / 1'000'000'000) +
                     " s after the first signal, during a close that did not end: ended at once";
  const std::vector<std::string> unsaved = Unsaved_Now();
  if (unsaved.empty()) {
    line += ", nothing left unwritten";
  } else {
    line += "; not written back:";
    for (size_t i = 0; i < unsaved.size(); ++i) line += (i == 0 ? " " : ", ") + unsaved[i];
  }
  line += "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(128 + signal_number);
}

// The close the signals asked for is over (done, gone back from, or nothing to close):
// the next signal is the first of another.
void Signal_Close_Over() {
  g_late_handed_ns.store(0);
  g_first_signal_ns.store(0);
}

// The dialog on top is ended as Escape ends it: its caller goes on as after a cancel.
// One that does not end so is waited for.
void End_Top_Dialog() {
  if (QWidget* popup = QApplication::activePopupWidget()) {
    popup->close();
    return;
  }
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) return;
  for (const auto& [w, hw] : g_windows) {
    if (hw == modal) {
      detail::User_Close(w);
      return;
    }
  }
  if (qobject_cast<QMessageBox*>(modal) != nullptr) {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(modal, &escape);
  } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->reject();
  }
}

void Close_On_Signal() {
  static bool closing = false;
  char bytes[16];
  while (::read(g_signal_pipe[0], bytes, sizeof bytes) > 0) {
  }
  // Timed by the signals themselves, not by when this runs: a busy loop does not make two
  // signals sent together look apart.
  const int64_t first = g_first_signal_ns.load();
  if (first != 0 && g_last_signal_ns.load() - first >= Late_Signal_Ns) {
    End_At_Once(g_last_signal.load(), g_last_signal_ns.load() - first);
  }
  // A close under way already asks what the signal would.
  if (closing) return;
  if (g_modal_depth > 0) {
    g_signal_close_waits = true;
    End_Top_Dialog();
    return;
  }
  g_signal_close_waits = false;
  closing = true;
  // The program's main window: the one with a menu bar and no owner.
  Window target = 0;
  for (const auto& [w, hw] : g_windows) {
    if (hw->parent() == nullptr && hw->menuWidget() != nullptr && !hw->menuBar()->actions().isEmpty()) {
      target = w;
      break;
    }
  }
  if (target == 0 && !g_windows.empty()) target = g_windows.begin()->first;
  if (target != 0) detail::User_Close(target);
  closing = false;
  Signal_Close_Over();
}

// Whatever opens over a window whose keys are the machine's takes the keyboard from it:
// a menu of the bar, a right-click menu, a combo's list. The window stays the active one,
// so it hears no activation change (as it does for a dialog or another window): it is told
// it lost the keyboard when the popup shows, and no key it saw down stays down behind it.
// Its keys' releases then go to the popup, and would never reach the machine.
class Popup_Watch : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow() || widget->windowType() != Qt::Popup) return false;
    for (const auto& [w, hw] : g_windows) {
      if (!hw->keys_to_app) continue;
      hw->Keyboard_Taken();
      const Window id = w;
      Later([id] { detail::User_Focus(id, false); });
    }
    return false;
  }
};

void Watch_Signals() {
  if (g_signal_pipe[0] >= 0 || ::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, [] { Close_On_Signal(); });
  struct sigaction action {};
  action.sa_handler = On_Signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  const std::string unanswered = std::string(program_invocation_short_name) +
                                 ": a signal during a close that did not end, and the program does not answer: "
                                 "ended at once, what it held not written back\n";
  g_unanswered_size = std::min(unanswered.size(), sizeof g_unanswered_line);
  std::memcpy(g_unanswered_line, unanswered.data(), g_unanswered_size);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  struct sigaction hang_up {};
  if (sigaction(SIGHUP, nullptr, &hang_up) == 0 && hang_up.sa_handler != SIG_IGN) sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

void Install(int& argc, char** argv) {
  if (!qApp) new QApplication(argc, argv);
  Watch_Signals();
  static Popup_Watch* popups = nullptr;
  if (popups == nullptr) {
    popups = new Popup_Watch(qApp);
    qApp->installEventFilter(popups);
  }
  QApplication::setFont(QFont("DejaVu Sans", 9));
  if (!g_backend) g_backend = new Qt_Backend;  // lives as long as the program
  Install_Backend(g_backend);
  Set_Keyboard_Layout_Reader(&X_Keyboard_Layout_Index);
  if (QGuiApplication::platformName() == "xcb") {
    Watch_X_Keyboard_Layout();
    Ask_Repeats_As_Presses();
  }
  // Controllers come and go: look for them now and then on the GUI thread.
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, [] { Sdl_Joystick_Poll(); });
  poll->start(250);
}

QWidget* Window_Widget(Window window) { return Find(window); }

QFont Font_Of(const Font& font) { return To_Qt(font); }

QWidget* Control_Widget(Window window, int id) {
  Host_Window* hw = Find(window);
  if (!hw) return nullptr;
  auto it = hw->widgets.find(id);
  return it == hw->widgets.end() ? nullptr : it->second;
}

}  // namespace host::qt
