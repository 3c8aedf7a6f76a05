// The decorators a program puts between the bus code and the port it opened.
#pragma once

#include <memory>
#include <optional>

#include "tolvik/serial/bus_timing.h"
#include "tolvik/serial/clock.h"
#include "tolvik/serial/opener.h"
#include "tolvik/serial/port.h"
#include "tolvik/serial/skip_unchanged.h"
#include "tolvik/serial/timing_floor.h"

namespace tolvik::serial {

struct PortStack {
  std::optional<BusTiming> floor;  // none: the port's own speed, as fast as its calls
  bool skip_unchanged = false;
  Clock* clock = &SystemClock();  // must outlive every port stacked on it
};

// Owns a port and the decorators in front of it: the skip, then the floor, then the port, so
// that the floor times the calls that are really made.
class StackedPort final : public Port {
 public:
  StackedPort(std::unique_ptr<Port> port, const PortStack& stack);
  StackedPort(const StackedPort&) = delete;
  StackedPort& operator=(const StackedPort&) = delete;

  void SetBreak(bool on) override { top_->SetBreak(on); }
  void SetDtr(bool on) override { top_->SetDtr(on); }
  std::optional<uint8_t> ModemStatus() override { return top_->ModemStatus(); }
  int failure() const override { return top_->failure(); }
  bool status_fresh() const override { return top_->status_fresh(); }
  Clock& clock() override { return top_->clock(); }

 private:
  std::unique_ptr<Port> port_;
  std::optional<TimingFloor> floor_;
  std::optional<SkipUnchanged> skip_;
  Port* top_;
};

// What a program's options ask for: the floor for a clock of at most khz kHz (0: none; 1 to 400,
// see TimingForKhz), and the skip.
PortStack StackFor(int khz, bool skip_unchanged, Clock& clock = SystemClock());

// An opener whose opened ports are stacked as asked. A port that did not open is handed on as
// it is: there is no bus behind it to time.
Opener Stacked(Opener opener, const PortStack& stack);

}  // namespace tolvik::serial
