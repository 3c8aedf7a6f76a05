// A port that keeps the bus no faster than its parts are rated for, whatever the port's speed.
#pragma once

#include <cstdint>
#include <optional>

#include "tolvik/serial/bus_timing.h"
#include "tolvik/serial/clock.h"
#include "tolvik/serial/port.h"

namespace tolvik::serial {

// Stands between the bus code and a port and, before a call that ends a phase of the bus,
// waits until that phase has lasted its minimum. It only ever waits: every call reaches the
// port, in the same order, and nothing else does. A phase is timed from the return of the
// call that began it to the start of the call that ends it, so the time a call itself takes
// never counts towards the phase: whenever the port changes the line inside its call, the
// line has held at least that long.
//
// The floor knows the lines by the calls it has passed on: a call that sets a line to the
// level it already has begins and ends nothing. Until a line's first call its level is
// unknown; that first call is taken as a change (SDA released under a high clock may be a
// STOP), with no phase of its own line behind it to wait for.
class TimingFloor final : public Port {
 public:
  // port and clock must outlive the floor.
  TimingFloor(Port& port, const BusTiming& timing, Clock& clock = SystemClock());

  void SetBreak(bool on) override;
  void SetDtr(bool on) override;
  std::optional<uint8_t> ModemStatus() override { return port_.ModemStatus(); }
  int failure() const override { return port_.failure(); }
  bool status_fresh() const override { return port_.status_fresh(); }
  Clock& clock() override { return port_.clock(); }

  const BusTiming& timing() const { return timing_; }

 private:
  Port& port_;
  BusTiming timing_;
  Clock& clock_;
  std::optional<bool> scl_;          // break set is SCL high
  std::optional<bool> sda_;          // DTR set releases SDA
  int64_t scl_since_ = 0;            // valid once scl_ is known
  int64_t sda_since_ = 0;            // valid once sda_ is known
  std::optional<int64_t> start_at_;  // SDA fell under the high clock, until SCL falls
  std::optional<int64_t> stop_at_;   // SDA rose under the high clock, until the next START
};

}  // namespace tolvik::serial
