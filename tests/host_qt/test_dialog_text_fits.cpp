// Every dialog of the resources, in French and in English, and the main window's status
// bar, as the desktop backend draws them: no label, button, check box, frame title,
// combo item, list line or status part cuts its text with the font Qt gives it, allowing
// each control's own margins.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/base/format.h"
#include "app/base/graph_panels.h"
#include "app/config/folders.h"
#include "app/config/settings.h"
#include "app/debug/about_box.h"
#include "app/debug/control_panel.h"
#include "app/debug/joystick_dialog.h"
#include "app/debug/psg_bench.h"
#include "app/debug/z80_dialog.h"
#include "app/machine/cpu_gauge.h"
#include "app/machine/status_timers.h"
#include "app/media/disk_save.h"
#include "app/media/tape_writers.h"
#include "app/tools/cdt_analyser.h"
#include "app/tools/disk_save_dialog.h"
#include "app/tools/dsk_analyser.h"
#include "app/tools/file_editor.h"
#include "app/tools/tape_save_dialog.h"
#include "app/tools/wav_analyser.h"
#include "app/ui/main_window.h"
#include "app/ui/menu_ticks.h"
#include "host/host.h"
#include "tests/host_qt/qt_test_support.h"

namespace {

// What does not fit in one control: empty when everything does.
std::vector<std::string> Cut_Texts(QWidget* w) {
  std::vector<std::string> cut;
  const QString name = w->objectName();
  auto report = [&](const QString& text, int needed, int room) {
    if (needed > room) {
      cut.push_back(name.toStdString() + " \"" + text.toStdString() + "\" needs " + std::to_string(needed) +
                    " pixels, has " + std::to_string(room));
    }
  };
  const QFontMetrics fm(w->font());
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text().isEmpty() || label->wordWrap()) return cut;
    // Its own frame, margins and indent are in its size hint.
    report(label->text(), label->sizeHint().width(), label->width());
    report(label->text() + " (height)", label->sizeHint().height(), label->height());
  } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
    report(radio->text(), radio->sizeHint().width(), radio->width());
  } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
    report(check->text(), check->sizeHint().width(), check->width());
  } else if (auto* button = qobject_cast<QPushButton*>(w)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    report(button->text(), fm.horizontalAdvance(button->text()), contents.width());
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    // The label is drawn a pixel in from each side of the edit field.
    for (int i = 0; i < combo->count(); ++i) report(combo->itemText(i), fm.horizontalAdvance(combo->itemText(i)), field.width() - 2);
  } else if (auto* list = qobject_cast<QListWidget*>(w)) {
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    for (int i = 0; i < list->count(); ++i) {
      const QString line = list->item(i)->text();
      report(line, fm.horizontalAdvance(line) + 2 * margin, list->viewport()->width());
    }
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    if (group->title().isEmpty()) return cut;
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxLabel;
    const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    report(group->title(), title.right() + 1, group->width());
  }
  return cut;
}

// Every control of a window and the parts inside them (the status bar's labels).
std::vector<std::string> Cut_Texts_Of_Window(QWidget* window) {
  std::vector<std::string> cut;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window)) continue;
    for (const std::string& c : Cut_Texts(w)) cut.push_back(c);
  }
  return cut;
}

// Multi-line text shown whole: no line wraps and every line is in view.
std::vector<std::string> Cut_Lines(QPlainTextEdit* edit) {
  std::vector<std::string> cut;
  const QFontMetrics fm(edit->font());
  const int margin = static_cast<int>(edit->document()->documentMargin());
  const QStringList lines = edit->toPlainText().split('\n');
  for (const QString& line : lines) {
    const int needed = fm.horizontalAdvance(line) + 2 * margin;
    if (needed > edit->viewport()->width()) {
      cut.push_back("\"" + line.toStdString() + "\" needs " + std::to_string(needed) + " pixels, has " +
                    std::to_string(edit->viewport()->width()));
    }
  }
  const int height = static_cast<int>(lines.size()) * fm.lineSpacing() + 2 * margin;
  if (height > edit->viewport()->height()) {
    cut.push_back(std::to_string(lines.size()) + " lines need " + std::to_string(height) + " pixels, have " +
                  std::to_string(edit->viewport()->height()));
  }
  return cut;
}

// What the program and the backend posted is done: the widgets show the model.
void Settle() {
  for (int round = 0; round < 3; ++round) {
    host::Pump();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += "\n  " + l;
  return s;
}

// The WAV analyser's characteristics of the longest recording a WAV file can hold.
std::string Widest_Characteristics() {
  TapeWavVerdict file{};
  file.Format = 3;  // "Flottant", the longer of the two formats
  file.Channels = 2;
  file.Bits_Per_Sample = 32;
  file.Block_Align = 8;
  file.Sample_Rate = 44100;
  file.Byte_Rate = 352800;
  file.Data_Size = 4294967150u;
  return Tools_WAV_Characteristics(4294967200u, file);
}

class DialogTextFits : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_test::Install_Once();
    saved_language_ = Setting_Language;
    saved_window_ = App_Main_Window;
    root_ = std::filesystem::temp_directory_path() / ("brantlow_text_fits_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    Settings_Set_Defaults();
    Emu_Create_Directories(root_);
  }
  void TearDown() override {
    Settings_Set_Defaults();
    Setting_Language = saved_language_;
    App_Main_Window = saved_window_;
    std::filesystem::remove_all(root_);
  }

  // Opens a dialog the way the program does, checks it once it is shown, then ends it
  // as a script would (each opener lets nothing outlive its dialog).
  std::vector<std::string> Check_Dialog(const std::function<int(host::Window)>& open,
                                        const std::function<void(host::Window)>& also = {}) {
    const host::Window probe = host::Window_Open(host::Window_Spec{}, [](const host::Event&) {});
    host::Window_Close(probe);
    struct Look {
      std::vector<std::string> cut = {"the dialog was not seen"};
      bool over = false;  // the opener returned: nothing is left to look at
    };
    const auto state = std::make_shared<Look>();
    std::function<void()> look = [state, probe, also, &look] {
      if (state->over) return;
      host::Window dialog = 0;
      for (host::Window w = probe + 1; w < probe + 64; ++w) {
        if (host::Window_Exists(w) && host::qt::Window_Widget(w) && host::qt::Window_Widget(w)->isVisible()) dialog = w;
      }
      if (dialog == 0) {
        QTimer::singleShot(20, look);
        return;
      }
      if (also) also(dialog);
      Settle();
      state->cut = Cut_Texts_Of_Window(host::qt::Window_Widget(dialog));
      state->over = true;
      host::Dialog_End(dialog, 2);
    };
    QTimer::singleShot(0, look);
    open(0);
    state->over = true;
    Settle();
    return state->cut;
  }

  std::filesystem::path root_;
  uint8_t saved_language_ = 0;
  host::Window saved_window_ = 0;
};

TEST_F(DialogTextFits, EveryDialogInBothLanguages) {
  struct Dialog {
    std::vector<int> ids;  // its layouts (one per language when there are two)
    std::function<int(host::Window)> open;
  };
  const Dialog dialogs[] = {
      {{103}, App_About_Box},
      {{157, 166}, App_Control_Panel},
      {{164, 167}, App_Joystick_Dialog},
      {{151}, DBox_Emulation_CPU},
      {{150}, DBox_Emulation_PSG},
      {{144}, [](host::Window owner) { return Tools_File_Editor_Dialog(owner, 0); }},
      {{156}, Tools_DSK_Create_Dialog},
      {{137}, [](host::Window owner) { return Tools_WAV_Analyser_Dialog(owner); }},
      {{155}, Tools_DSK_Analyser_Dialog},
      {{149}, Tools_Tape_Save_Dialog},
      {{148}, Tools_CDT_Analyser_Dialog},
      {{168, 169},
       [](host::Window owner) { return File_Ask_Changed_Disk(owner, 0, "/home/utilisateur/Jeux/disquette.dsk"); }},
      {{170, 171},
       [](host::Window owner) { return File_Ask_Changed_Tape(owner, "/home/utilisateur/Jeux/cassette.cdt"); }},
      // The backend's own sample dialog, run bare.
      {{900},
       [](host::Window owner) {
         return host::Dialog_Run(host::Spec_Of(*host::Load_Dialog(900)), [](const host::Event&) {}, owner);
       }},
  };
  // Every layout of the resources is in the table.
  std::set<int> listed, found;
  for (const Dialog& d : dialogs) listed.insert(d.ids.begin(), d.ids.end());
  for (int id = 1; id < 2000; ++id) {
    if (host::Load_Dialog(id)) found.insert(id);
  }
  EXPECT_EQ(found, listed);

  for (const uint8_t language : {0, 1}) {
    for (const Dialog& d : dialogs) {
      SCOPED_TRACE(std::to_string(d.ids.front()) + (language == 0 ? " French" : " English"));
      Setting_Language = language;
      const auto cut = Check_Dialog(d.open);
      EXPECT_TRUE(cut.empty()) << Joined(cut);
    }
  }
}

TEST_F(DialogTextFits, TheWavAnalysersCharacteristicsShowWhole) {
  const std::string text = Widest_Characteristics();
  std::vector<std::string> cut = {"not checked"};
  Check_Dialog([](host::Window owner) { return Tools_WAV_Analyser_Dialog(owner); },
               [&](host::Window dialog) {
                 host::Control_Set_Text(dialog, WAV_Analyser_Info, text);
                 Settle();
                 auto* box = qobject_cast<QPlainTextEdit*>(host::qt::Control_Widget(dialog, WAV_Analyser_Info));
                 cut = box ? Cut_Lines(box) : std::vector<std::string>{"no box"};
               });
  EXPECT_TRUE(cut.empty()) << text << Joined(cut);
}

TEST_F(DialogTextFits, TheWavAnalysersStatusLineShowsWhole) {
  // The widest gists of a header the status line takes: a recording cut short and
  // converted, one streamed and converted, and the longest refusal.
  TapeWavVerdict cut{}, streamed{};
  cut.Mended = streamed.Mended = 1;
  cut.Data_Size_Said = 4294967200u;
  cut.Data_Size = 1000;
  streamed.Data_Size_Said = 0xFFFFFFFFu;
  cut.Converted = streamed.Converted = 1;
  const std::string texts[] = {Tools_WAV_Header_Status(cut), Tools_WAV_Header_Status(streamed),
                               "Fichier WAV refusé : format d'échantillons non pris en charge (PCM seulement)"};
  std::vector<std::string> cut_texts = {"not checked"};
  Check_Dialog([](host::Window owner) { return Tools_WAV_Analyser_Dialog(owner); },
               [&](host::Window dialog) {
                 cut_texts.clear();
                 auto* line = qobject_cast<QLineEdit*>(host::qt::Control_Widget(dialog, WAV_Analyser_Status));
                 if (line == nullptr) {
                   cut_texts.push_back("no line");
                   return;
                 }
                 for (const std::string& text : texts) {
                   host::Control_Set_Text(dialog, WAV_Analyser_Status, text);
                   Settle();
                   // The text's room: the frame and the line's own margins of 2 pixels aside.
                   QStyleOptionFrame option;
                   option.initFrom(line);
                   const QRect room =
                       line->style()->subElementRect(QStyle::SE_LineEditContents, &option, line) - line->textMargins();
                   const int needed = QFontMetrics(line->font()).horizontalAdvance(line->text()) + 4;
                   if (needed > room.width()) {
                     cut_texts.push_back("\"" + text + "\" needs " + std::to_string(needed) + " pixels, has " +
                                         std::to_string(room.width()));
                   }
                 }
               });
  EXPECT_TRUE(cut_texts.empty()) << Joined(cut_texts);
}

TEST_F(DialogTextFits, TheStatusBarAtTheDefaultSizeAndTheGaugeWords) {
  ASSERT_TRUE(App_Main_Window_Create("Brantlow"));
  // The widest texts each part can take: the longest machine at the highest speed it is
  // shown at, periods of a picture with three-digit VBL times, a five-digit line count,
  // two disks that came with a snapshot and a tape.
  Status_Sample before, now;
  now.time_ns = 1000000000;
  now.cpu = 49999900;
  now.frames = 1;
  now.vbl_us = 100000;
  now.hbl = 15625;
  now.interrupts = 300;
  Status_State machines[2];
  machines[0].model = 0;
  machines[0].active_drive = 1;
  machines[1].model = 4;
  for (Status_State& state : machines) {
    state.extension_memory = 7;
    state.lines = 65535;
    state.crtc_type = 4;
  }
  const std::string media[2] = {"A: (instantané, sans fichier)  B: (instantané, sans fichier)  K7: kfguns.cdt",
                                "A: (snapshot, no file)  B: (snapshot, no file)  K7: kfguns.cdt"};
  for (const uint8_t language : {0, 1}) {
    for (Status_State& state : machines) {
      SCOPED_TRACE(std::string(language == 0 ? "French " : "English ") + std::to_string(state.model));
      state.language = language;
      const Status_Report report = Status_Compose(before, now, state);
      Menu_Status_Bar_Set_Text(1, report.part1);
      Menu_Status_Bar_Set_Text(2, report.part2);
      Menu_Status_Bar_Set_Text(3, report.part3);
      Menu_Status_Bar_Set_Text(Main_Status_Media_Part, media[language]);
      Settle();
      QWidget* bar = host::qt::Control_Widget(App_Main_Window, Main_Status_Id);
      ASSERT_NE(bar, nullptr);
      EXPECT_EQ(bar->findChildren<QLabel*>().size(), 5);
      const auto cut = Cut_Texts_Of_Window(bar);
      EXPECT_TRUE(cut.empty()) << Joined(cut);
    }
  }
  host::Window_Close(App_Main_Window);
  Settle();

  // Every word the gauge shows, drawn in its picture's font from where the picture puts it.
  for (const std::string word : {"LOW PERF.", "MAX SPEED", "PAUSE", "Rwd 99.99s", "Rwd 1000s", "REC.CSL", "EXEC.CSL",
                                 "EXEC.TXT"}) {
    const host::Display_List picture = Gauge_Picture(70, 14, 0, word);
    for (const host::Draw_Op& op : picture.ops) {
      if (op.type != host::Draw_Op::Type::Text) continue;
      const QFontMetrics fm(host::qt::Font_Of(op.font));
      EXPECT_LE(op.x0 + fm.horizontalAdvance(QString::fromStdString(word)), 69) << word;
    }
  }
}

}  // namespace
