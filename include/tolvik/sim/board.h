// The whole simulated board: the adapter on a port, the expander and the converter on the bus,
// a monitor on the wire and, when asked for, a waveform trace.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "tolvik/serial/clock.h"
#include "tolvik/serial/port.h"
#include "tolvik/sim/adapter.h"
#include "tolvik/sim/board_time.h"
#include "tolvik/sim/converter.h"
#include "tolvik/sim/expander.h"
#include "tolvik/sim/faults.h"
#include "tolvik/sim/options.h"
#include "tolvik/sim/serial_converter.h"
#include "tolvik/sim/slave.h"
#include "tolvik/wire/monitor.h"
#include "tolvik/wire/vcd.h"

namespace tolvik::sim {

class Board final : private wire::Probe {
 public:
  explicit Board(const BoardOptions& options = {});
  ~Board() override;
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // The port the programs drive: the adapter behind the converter the options name. It lives as
  // long as the board; lend it out with tolvik::serial::BorrowedPort, or put it behind the
  // devices of a tolvik::sim::PortWorld.
  tolvik::serial::Port& adapter() { return serial_converter_; }
  SerialConverter& serial_converter() { return serial_converter_; }
  const SerialConverter& serial_converter() const { return serial_converter_; }
  // Every line as it stands.
  wire::LineLevels levels() const { return adapter_.levels(); }
  wire::Monitor& monitor() { return monitor_; }
  const wire::Monitor& monitor() const { return monitor_; }
  // A device left off the bus still exists here; it just never sees the bus.
  Expander& expander() { return expander_; }
  Converter& converter() { return converter_; }
  const BoardOptions& options() const { return options_; }
  // The chip of that kind that answers at address, on the board as it comes or as placed;
  // nullptr when none does.
  Expander* ExpanderAt(uint8_t address);
  Converter* ConverterAt(uint8_t address);
  // The chip placed at address (BoardOptions::devices), of whatever kind; nullptr when none is.
  // A program asks for the kind it knows: dynamic_cast<Eeprom*>(board.ChipAt(0x50)).
  Device* ChipAt(uint8_t address);
  // The chips placed, as they were placed.
  std::vector<const Placement*> placed() const;
  // The board's own time, which the chips that take time wait out.
  BoardTime& time() { return time_; }
  // The device that holds SDA low, when the options asked for one.
  const SdaHolder* sda_holder() const { return sda_holder_.get(); }

  // Starts a waveform trace from now on, replacing any earlier one; the stream must outlive
  // the board or the next StartTrace. One step per call; with a clock, in real time on it
  // (which must outlive the trace as well).
  void StartTrace(std::ostream& out);
  void StartTrace(std::ostream& out, tolvik::serial::Clock& clock);
  // Each platform call takes this long from now on, waited out on clock, as on a slower port;
  // 0 for none.
  void SetCallTime(int64_t nanos, tolvik::serial::Clock& clock = tolvik::serial::SystemClock()) {
    serial_converter_.SetCallTime(nanos, clock);
  }
  // The board in real time on clock, which must outlive the board: the chips' own times (an
  // EEPROM's write cycle) and the converter's calls and late status.
  void KeepRealTime(tolvik::serial::Clock& clock) {
    time_.KeepRealTime(clock);
    serial_converter_.KeepRealTime(clock);
  }
  // Called as each transaction ends, at its STOP or unstopped at a repeated START.
  void SetTransactionObserver(std::function<void(const wire::Transaction&)> observer);

 private:
  void BusChanged(bool scl, bool sda) override;
  void CallDone(wire::Call call, const wire::LineLevels& lines) override;

  // The monitor watches the chip as its kind's row says.
  void Watch(const Placement& placement);

  // A chip of a board built from placements.
  struct Placed;

  BoardOptions options_;
  Expander expander_;
  Converter converter_;
  SlaveEngine expander_engine_{expander_};
  SlaveEngine converter_engine_{converter_};
  wire::Monitor monitor_;
  BoardTime time_;  // before the chips, which keep it
  std::vector<std::unique_ptr<Placed>> placed_;
  std::unique_ptr<SdaHolder> sda_holder_;
  std::unique_ptr<wire::VcdWriter> trace_;
  Adapter adapter_;  // it calls into everything above while it lives
  SerialConverter serial_converter_;  // last: it calls into the adapter
};

}  // namespace tolvik::sim
