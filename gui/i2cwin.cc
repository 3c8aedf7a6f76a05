#include "gui/i2cwin.h"

#include <QCloseEvent>
#include <QFont>
#include <QMoveEvent>
#include <QShowEvent>
#include <utility>

namespace i2cwin {

std::unique_ptr<i2cWIN32::TI2C> I2CBus;
uint8_t OutputPattern = 0;

namespace {

// The form as it was laid out, in pixels at 96 pixels per inch; the size is the outer one,
// frame and caption included.
constexpr int kLeft = 176;
constexpr int kTop = 343;
constexpr int kWidth = 374;
constexpr int kHeight = 146;

QFont FormFont() {
  QFont font(QStringLiteral("MS Sans Serif"), 8);
  // Where that face is missing, the nearest sans-serif at the same size stands in.
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace

TForm1::TForm1(tolvik::serial::Opener opener, i2cWIN32::MessageBox box, i2cWIN32::PortSearch search)
    : opener_(std::move(opener)), box_(std::move(box)), search_(std::move(search)) {
  setWindowTitle(QStringLiteral("Testen I2C Class"));
  setFont(FormFont());
  move(kLeft, kTop);
  resize(kWidth, kHeight);

  TestI2C = new QPushButton(QStringLiteral("&test"), this);
  TestI2C->setObjectName(QStringLiteral("TestI2C"));
  TestI2C->setGeometry(24, 24, 75, 25);
  connect(TestI2C, &QPushButton::clicked, this, &TForm1::TestI2CClick);

  Memo1 = new QPlainTextEdit(QStringLiteral("Memo1"), this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(152, 16, 185, 89);
  // Tab leaves the memo for the next control, as on the form it was drawn on.
  Memo1->setTabChangesFocus(true);

  setTabOrder(TestI2C, Memo1);
  TestI2C->setFocus();

  FormCreate();
}

void TForm1::FormCreate() { I2CBus = std::make_unique<i2cWIN32::TI2C>(opener_, box_, search_); }

void TForm1::TestI2CClick() {
  // A press that comes in while an earlier one still runs (a box of the bus object open) must
  // not open a port again underneath it; the bus object is gone once the form has closed.
  if (pressing_ || !I2CBus) return;
  pressing_ = true;
  // A port that died since the last press is said first; the press after it searches again.
  const bool port_works = I2CBus->CheckPort();
  if (port_works && !I2CBus->Connected) I2CBus->OpenPort("");
  if (port_works) {
    OutputPattern = static_cast<uint8_t>(~OutputPattern);
    I2CBus->WriteDevice(ExpanderAddress, 0, OutputPattern);
  }
  pressing_ = false;
  // A close asked for while the press ran waited for it to finish.
  if (close_pending_) {
    close_pending_ = false;
    close();
  }
}

void TForm1::FormClose() { I2CBus.reset(); }

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ApplyOuterSize();
}

void TForm1::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // The window manager tells the size of its frame only after the window is up, moving the
  // inside down by the caption.
  ApplyOuterSize();
}

void TForm1::ApplyOuterSize() {
  // Qt sizes the inside of a window; the form's size is the outer one, frame included.
  const QSize frame = frameGeometry().size() - geometry().size();
  if (frame == frame_) return;
  frame_ = frame;
  resize(kWidth - frame.width(), kHeight - frame.height());
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (pressing_) {
    // The press is still running on the bus object; the form closes once it has returned.
    close_pending_ = true;
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

}  // namespace i2cwin
