// The simulated board as a person would look at it: the expander's eight pins as lamps and the
// converter's analog output, as they stand after the last transaction.
#pragma once

#include <QEvent>
#include <QLabel>
#include <QWidget>
#include <array>

#include "tolvik/sim/board.h"

namespace gui {

// A round lamp: lit while its pin is high.
class Lamp : public QWidget {
 public:
  explicit Lamp(QWidget* parent);
  void SetOn(bool on);
  bool on() const { return on_; }
  QSize sizeHint() const override { return {22, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool on_ = false;
};

class BoardView : public QWidget {
 public:
  explicit BoardView(tolvik::sim::Board& board);

  // Reads the board again; called after every transaction.
  void Refresh();
  // Puts the window's outer top-left corner there, frame included, once the frame is known.
  void Place(QPoint outer_top_left);

  // Pin n's lamp, n from 0 to 7.
  const Lamp& lamp(int pin) const { return *lamps_[static_cast<size_t>(pin)]; }
  QString PinsText() const { return pins_->text(); }
  QString OutputText() const { return output_->text(); }
  QString LastText() const { return last_->text(); }
  // One line for each chip placed (--device), in the order given.
  QString ChipsText() const { return chips_->text(); }

 protected:
  bool event(QEvent* event) override;

 private:
  void KeepPlace();

  tolvik::sim::Board& board_;
  std::array<Lamp*, 8> lamps_{};
  QLabel* pins_;
  QLabel* output_;
  QLabel* last_;
  QLabel* chips_;
  QPoint place_;
  QSize frame_;
};

}  // namespace gui
