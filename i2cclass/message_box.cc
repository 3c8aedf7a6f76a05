#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QString>

#include "i2cclass/i2cWIN32.h"

namespace i2cWIN32 {

namespace {

// Room beside the caption for the window manager's icon and buttons.
constexpr int kTitleBarExtras = 120;

}  // namespace

void ShowMessageBox(std::string_view caption, std::string_view text) {
  // No owner window, yet modal to the whole application, so no press reaches the form while
  // the person reads it.
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(caption.data(), caption.size()),
                  QString::fromUtf8(text.data(), text.size()), QMessageBox::Ok, nullptr);
  box.setWindowModality(Qt::ApplicationModal);

  // The caption says what the text is ("COM1" alone means little), so the box is made wide
  // enough for the window manager to show all of it; captions are often drawn bold.
  QFont title_font = box.font();
  title_font.setBold(true);
  const int title_width =
      QFontMetrics(title_font).horizontalAdvance(box.windowTitle()) + kTitleBarExtras;
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(title_width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  box.exec();
}

}  // namespace i2cWIN32
