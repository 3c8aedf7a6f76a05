// The test form of the window program: one button that toggles all eight expander pins, and a
// memo the program leaves to the person.
#pragma once

#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "demo/devices.h"
#include "i2cclass/i2cWIN32.h"
#include "tolvik/serial/opener.h"
#include "tolvik/serial/tty_port.h"

namespace i2cwin {

inline constexpr uint8_t ExpanderAddress = demo::kExpanderAddress;

// Module state: the program's one bus object, and the pattern last written.
extern std::unique_ptr<i2cWIN32::TI2C> I2CBus;
extern uint8_t OutputPattern;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // The bus object made by FormCreate opens its port with the opener, searches the ports of
  // search in their order, and reports with the box.
  explicit TForm1(tolvik::serial::Opener opener = tolvik::serial::OpenTty,
                  i2cWIN32::MessageBox box = i2cWIN32::ShowMessageBox,
                  i2cWIN32::PortSearch search = i2cWIN32::ComSearch());

  void FormCreate();
  void TestI2CClick();
  void FormClose();

  // Owned by the form, as Qt's parent ownership has it.
  QPushButton* TestI2C;
  QPlainTextEdit* Memo1;

 protected:
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ApplyOuterSize();

  tolvik::serial::Opener opener_;
  i2cWIN32::MessageBox box_;
  i2cWIN32::PortSearch search_;
  // Set while a press runs: its boxes wait for the person, and on the simulated board's slow
  // port its bus work serves the event loop, so that other events come in underneath it.
  bool pressing_ = false;
  bool close_pending_ = false;
  // The frame the outer size was last worked out for.
  QSize frame_;
};

}  // namespace i2cwin
