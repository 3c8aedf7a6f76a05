// A port whose status reads wait until the status can show the last line change: the other
// half of the timing floor, for converters whose status comes late.
#pragma once

#include <cstdint>
#include <optional>

#include "tolvik/serial/clock.h"
#include "tolvik/serial/port.h"

namespace tolvik::serial {

// Many USB converters (their Linux drivers ch341, pl2303, cdc-acm) answer TIOCMGET with the
// status the converter last reported on its interrupt endpoint, milliseconds after the lines
// changed. A bus that reads CTS right after it moved SCL or SDA then reads the bit before, and
// every acknowledge and every byte read is wrong. So each status read that follows a change of
// either line waits, on the port's own clock, until the port's status delay has passed since
// that change returned; a read with no change since one that waited has nothing more to wait
// for. It only ever waits: every call reaches the port, in the same order. A call that sets a
// line to the level it has changes nothing and starts no wait. With no delay set (a port whose
// status is fresh) nothing is timed and nothing waits.
class StatusHold final : public Port {
 public:
  // port must outlive the hold.
  explicit StatusHold(Port& port) : port_(port) {}

  void SetBreak(bool on) override { Line(on, brk_, &Port::SetBreak); }
  void SetDtr(bool on) override { Line(on, dtr_, &Port::SetDtr); }
  std::optional<uint8_t> ModemStatus() override {
    if (delay_ > 0 && changed_) {
      const int64_t due = changed_at_ + delay_;
      const int64_t now = port_.clock().Now();
      if (due > now) {
        held_ += due - now;
        port_.clock().WaitUntil(due);
      }
    }
    return port_.ModemStatus();
  }
  int failure() const override { return port_.failure(); }
  bool status_fresh() const override { return port_.status_fresh(); }
  Clock& clock() override { return port_.clock(); }

  // Nanoseconds from a line change until the status shows it; 0 for none.
  void SetDelay(int64_t nanos) {
    delay_ = nanos > 0 ? nanos : 0;
    changed_ = false;
  }
  int64_t delay() const { return delay_; }
  // Nanoseconds the status reads have been held so far, all told.
  int64_t held() const { return held_; }

 private:
  // level: -1 until the line's first call, then 0 or 1.
  void Line(bool on, int& level, void (Port::*call)(bool)) {
    (port_.*call)(on);
    if (level == static_cast<int>(on)) return;
    level = on;
    if (delay_ > 0) {
      changed_ = true;
      changed_at_ = port_.clock().Now();
    }
  }

  Port& port_;
  int64_t delay_ = 0;
  int brk_ = -1;
  int dtr_ = -1;
  bool changed_ = false;  // a line changed since the delay was set
  int64_t changed_at_ = 0;
  int64_t held_ = 0;
};

}  // namespace tolvik::serial
