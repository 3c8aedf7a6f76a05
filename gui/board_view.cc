/*
 * Draws the simulated board in a Qt window: lamps for the expander's pins, labels for its pin and
 * latch bytes, the converter's output, each placed chip's state and the last transaction. The
 * constructor builds the widgets once and calls Refresh, which rereads everything from the board
 * and must be called again after each transaction. Place and the event override together keep the
 * window's outer corner at a chosen point even though the frame size arrives late.
 */
#include "gui/board_view.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>
#include <cstdio>
#include <optional>

namespace gui {

Lamp::Lamp(QWidget* parent) : QWidget(parent) { setFixedSize(sizeHint()); }

void Lamp::SetOn(bool on) {
  if (on == on_) return;
  on_ = on;
  update();
}

void Lamp::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(60, 60, 60), 1.5));
  painter.setBrush(on_ ? QColor(255, 64, 32) : QColor(80, 24, 16));
  // Inset by 2 so that the 1.5-wide pen is not clipped at the widget's edge.
  painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
}

namespace {

QString Hex(unsigned value) {
  // Two upper-case hex digits, zero-padded, after a lower-case prefix: 5 gives "0x05"; wider
  // values are not cut.
  return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 2, 16, QChar('0')).toUpper();
}

}  // namespace

BoardView::BoardView(tolvik::sim::Board& board) : board_(board) {
  setWindowTitle(QStringLiteral("Gesimuleerde print"));

  auto* expander = new QGroupBox(QStringLiteral("Poortuitbreiding op 0x20"), this);
  auto* grid = new QGridLayout(expander);
  // Pin 7 on the left, as the bits of the byte are written.
  for (int pin = 0; pin < 8; ++pin) {
    const int column = 7 - pin;
    auto* lamp = new Lamp(expander);
    lamps_[static_cast<size_t>(pin)] = lamp;
    auto* label = new QLabel(QStringLiteral("P%1").arg(pin), expander);
    label->setAlignment(Qt::AlignCenter);
    grid->addWidget(lamp, 0, column, Qt::AlignCenter);
    grid->addWidget(label, 1, column, Qt::AlignCenter);
  }
  pins_ = new QLabel(expander);
  grid->addWidget(pins_, 2, 0, 1, 8);

  auto* converter = new QGroupBox(QStringLiteral("A/D- en D/A-omzetter op 0x48"), this);
  auto* converter_layout = new QVBoxLayout(converter);
  output_ = new QLabel(converter);
  converter_layout->addWidget(output_);

  // Chips placed where their address pins put them, each as its kind lets it show itself.
  auto* chips = new QGroupBox(QStringLiteral("Geplaatste chips"), this);
  auto* chips_layout = new QVBoxLayout(chips);
  chips_ = new QLabel(chips);
  chips_layout->addWidget(chips_);
  // The group is hidden when no chips were placed; placements are read only here, so the choice
  // holds for the window's life.
  chips->setVisible(!board_.placed().empty());

  last_ = new QLabel(this);
  last_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(expander);
  layout->addWidget(converter);
  layout->addWidget(chips);
  layout->addWidget(last_);

  Refresh();
}

void BoardView::Refresh() {
  const tolvik::sim::Expander& expander = board_.expander();
  const uint8_t pins = expander.pins();
  // Bit n of the pin byte lights lamp n: pins 0xFE light every lamp but P0.
  for (int pin = 0; pin < 8; ++pin) lamps_[static_cast<size_t>(pin)]->SetOn((pins >> pin) & 1);
  QString pins_text = QStringLiteral("pinnen %1, latch %2").arg(Hex(pins), Hex(expander.latch()));
  if (!board_.options().expander_present) pins_text += QStringLiteral(" (niet op de bus)");
  pins_->setText(pins_text);

  // With output-enable off the output is high-impedance: no voltage to show, not 0 V.
  QString output = QStringLiteral("uit");
  if (const std::optional<double> volts = board_.converter().output_volts()) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.2f V", *volts);
    output = QString::fromLatin1(text.data());
  }
  QString output_text = QStringLiteral("analoge uitgang: %1").arg(output);
  if (!board_.options().converter_present) output_text += QStringLiteral(" (niet op de bus)");
  output_->setText(output_text);

  QStringList chips;
  for (const tolvik::sim::Placement* placement : board_.placed()) {
    QString line = QStringLiteral("%1 op %2")
                       .arg(QString::fromStdString(placement->kind), Hex(placement->address));
    const tolvik::sim::Device* chip = board_.ChipAt(placement->address);
    // A placement with no device at its address shows as a default State, with none of the extras
    // below.
    const tolvik::sim::Device::State state =
        chip != nullptr ? chip->state() : tolvik::sim::Device::State{};
    if (state.counter) line += QStringLiteral(": adresteller %1").arg(Hex(*state.counter));
    if (state.busy) line += *state.busy ? QStringLiteral(", bezig met schrijven") : QString();
    if (state.celsius) {
      std::array<char, 32> text{};
      std::snprintf(text.data(), text.size(), "%.1f", *state.celsius);
      // The decimal point becomes a comma, as the window's labels write numbers: 21.5 shows as
      // 21,5.
      line += QStringLiteral(": temperatuur %1 °C")
                  .arg(QString::fromLatin1(text.data()).replace('.', ','));
    }
    chips << line;
  }
  chips_->setText(chips.join('\n'));

  const auto& transactions = board_.monitor().transactions();
  last_->setText(transactions.empty()
                     ? QStringLiteral("nog geen transactie")
                     : QStringLiteral("laatste: %1")
                           .arg(QString::fromStdString(tolvik::wire::Format(transactions.back()))));
}

void BoardView::Place(QPoint outer_top_left) {
  place_ = outer_top_left;
  // An empty size never equals a measured frame, so the next event's KeepPlace moves the window
  // again once the frame is known.
  frame_ = QSize();
  move(place_);
}

bool BoardView::event(QEvent* event) {
  // The base handles the event first, so the geometry KeepPlace reads is the one after it.
  const bool handled = QWidget::event(event);
  // The frame comes with no event of its own: the window manager adds it some time after the
  // window is up, so every event looks whether it has.
  KeepPlace();
  return handled;
}

void BoardView::KeepPlace() {
  // Until the window manager has framed the window, Qt places its inside where the frame
  // was meant to go.
  const QSize frame = frameGeometry().size() - geometry().size();
  // Moves only when the frame size changed, so most events cost one subtraction.
  if (frame == frame_) return;
  frame_ = frame;
  // Once framed, the same move puts the outer corner at place_, which the earlier one could not.
  move(place_);
}

}  // namespace gui
