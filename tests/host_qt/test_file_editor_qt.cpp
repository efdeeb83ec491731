// The file editor drawn by the desktop backend: its byte columns hold a whole line of 16
// bytes, keep their lines level, and scroll together when the wheel turns over one of
// them. With CPC_PICTURE_DIR set, the dialog's picture is written there as file-editor.png.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <cstdlib>

#include "app/tape_codec/tape_tables.h"
#include "app/tools/file_editor.h"
#include "host/host.h"
#include "tests/core/media/tape_signal.h"
#include "tests/host_qt/qt_test_support.h"

namespace {

// Looks the control up in the file editor dialog by its id and casts it. The result is null while
// the dialog has no such control, or when the control is not a plain-text edit, because
// qobject_cast gives null on a class mismatch.
QPlainTextEdit* Column(int id) {
  return qobject_cast<QPlainTextEdit*>(host::qt::Control_Widget(Tools_Editor_Dialog, id));
}

// Stores one whole record at the given index of the tape segment table. An ASSERT inside a void
// helper returns from this helper alone, so the test goes on after a failed store.
void Store(uint32_t index, const std::vector<uint8_t>& record) {
  ASSERT_TRUE(Tools_Tape_Store_Record(TapeSegmentTable, index, record.data(), static_cast<uint32_t>(record.size())));
}

// The checks run from a timer inside the dialog's own modal loop. They reach the dialog's live
// widgets, then end the dialog with a known result.
TEST(FileEditorQt, ColumnsHoldWholeLinesAndScrollTogether) {
  qt_test::Install_Once();
  tapetest::HeaderFields h;
  h.name = "DEMO.BIN";
  h.data_length = 2048;
  h.logical_length = 2048;
  h.load = 0x0170;
  h.entry = 0x0170;
  // The header's data and logical lengths both give 2048, the size of the data record stored after
  // it at index 1.
  Store(0, tapetest::Record_Bytes(0x2C, tapetest::Header_Payload(h)));
  std::vector<uint8_t> data(2048);
  // The bytes are i * 37 + i / 16, cut to a byte: i = 17 gives 629 + 1 = 630, stored as 118.
  // Neighbouring bytes and neighbouring lines differ, so the columns have varied text to lay out.
  // At 16 bytes a line, 2048 bytes make 128 lines.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + (i >> 4));
  Store(1, tapetest::Record_Bytes(0x16, data));
  // Files are built from the two stored records before the dialog is asked to show one.
  Tools_Tape_Build_Files();

  bool checked = false;
  // The 50 ms delay lets the dialog start its modal loop first. The lambda captures locals by
  // reference; this holds because the dialog call below returns only after Dialog_End, once the
  // lambda has run.
  QTimer::singleShot(50, [&] {
    // The data record, in the file editor's columns.
    qobject_cast<QPushButton*>(host::qt::Control_Widget(Tools_Editor_Dialog, File_Editor_Plus))->click();
    // Waits until the hexadecimal column holds more than 100 of the 128 lines, which means the
    // data record has been laid out.
    qt_test::Spin_Until([] { return Column(File_Editor_Hex) && Column(File_Editor_Hex)->blockCount() > 100; });
    QPlainTextEdit* carrier = Column(File_Editor_Scroll);
    QPlainTextEdit* addresses = Column(File_Editor_Addresses);
    QPlainTextEdit* hex = Column(File_Editor_Hex);
    QPlainTextEdit* chars = Column(File_Editor_Chars);
    ASSERT_TRUE(carrier && addresses && hex && chars);
    // A further spin lets the layout settle, so viewport widths and scroll ranges are final before
    // they are measured.
    qt_test::Spin(50);
    for (QPlainTextEdit* e : {addresses, hex, chars}) {
      SCOPED_TRACE(e->objectName().toStdString());
      EXPECT_EQ(e->lineWrapMode(), QPlainTextEdit::NoWrap);
      EXPECT_EQ(e->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
      // The longest line fits the column: nothing of it is cut off.
      const QStringList lines = e->toPlainText().split('\n');
      int widest = 0;
      for (const QString& line : lines) widest = std::max(widest, e->fontMetrics().horizontalAdvance(line));
      // The document margin lies on both sides of the text, hence twice the margin plus the widest
      // line must fit the viewport.
      EXPECT_LE(widest + 2 * e->document()->documentMargin(), e->viewport()->width());
      EXPECT_EQ(e->fontMetrics().lineSpacing(), carrier->fontMetrics().lineSpacing()) << "lines stay level";
    }
    // Only the scroll column shows a bar; the three text columns keep theirs off and follow it.
    EXPECT_EQ(carrier->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_GT(carrier->verticalScrollBar()->maximum(), 0);
    // Equal maxima mean one step of the scroll bar moves each column by the same line.
    EXPECT_EQ(carrier->verticalScrollBar()->maximum(), hex->verticalScrollBar()->maximum())
        << "the scroll bar spans the data";

    // The wheel over the hexadecimal column, three notches down.
    const QPointF at(hex->viewport()->width() / 2.0, hex->viewport()->height() / 2.0);
    // A wheel notch is 120 units of angle delta, so -360 is three notches, and the negative y
    // scrolls down. The position is the centre of the hex column's viewport.
    QWheelEvent wheel(at, hex->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers at once, so the hex column's own scroll value can be read on the next
    // line.
    QApplication::sendEvent(hex->viewport(), &wheel);
    const int moved = hex->verticalScrollBar()->value();
    EXPECT_GT(moved, 0);
    // The other columns follow through the event loop, so the test spins until all three reach the
    // hex column's value.
    EXPECT_TRUE(qt_test::Spin_Until([&] {
      return carrier->verticalScrollBar()->value() == moved && addresses->verticalScrollBar()->value() == moved &&
             chars->verticalScrollBar()->value() == moved;
    }));
    // The host's scroll line for the address column equals the scroll bar value, since a
    // plain-text edit scrolls by whole lines.
    EXPECT_EQ(host::Control_Scroll_Line(Tools_Editor_Dialog, File_Editor_Addresses), moved);

    if (const char* dir = std::getenv("CPC_PICTURE_DIR")) {
      // The picture is taken from the top of the data, whatever the wheel left.
      hex->verticalScrollBar()->setValue(0);
      qt_test::Spin(100);
      host::Window_Picture picture;
      if (host::Window_Capture(Tools_Editor_Dialog, 0, false, picture)) {
        // The QImage wraps the captured pixels without copying them, with 4 bytes a pixel; it is
        // saved before the picture leaves scope.
        QImage image(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width, picture.height,
                     picture.width * 4, QImage::Format_RGB32);
        image.save(QString(dir) + "/file-editor.png");
      }
    }
    checked = true;
    // Ending with 2 is what the dialog call below is checked to return.
    host::Dialog_End(Tools_Editor_Dialog, 2);
  });
  // Blocks in the dialog's modal loop, where the timer above runs, until Dialog_End.
  EXPECT_EQ(Tools_File_Editor_Dialog(0, Tools_Editor_Source_Tape), 2);
  EXPECT_TRUE(checked);
  // After the dialog returns, the segment table is checked to hold no segments.
  EXPECT_EQ(TapeSegmentTable.Count(), 0u);
}

}  // namespace
