#include <QMessageBox>
#include <QString>

#include "i2cclass/i2cWIN32.h"

namespace i2cWIN32 {

void ShowMessageBox(std::string_view caption, std::string_view text) {
  // No owner window, yet modal to the whole application, so no press reaches the form while
  // the person reads it.
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(caption.data(), caption.size()),
                  QString::fromUtf8(text.data(), text.size()), QMessageBox::Ok, nullptr);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace i2cWIN32
