// The board's own time, which a chip that takes time (an EEPROM's write cycle) waits out. On
// steps, the board's time is the count of platform calls made; where the board keeps real time
// (a twin's --real-time, a board serving other programs), the nanoseconds of a clock, so that a
// command that follows another finds a write done, as on a real bus.
#pragma once

#include <cstdint>

#include "tolvik/serial/clock.h"

namespace tolvik::sim {

class BoardTime {
 public:
  int64_t Now() const { return clock_ != nullptr ? clock_->Now() : calls_; }
  // How long the board takes for what a chip takes nanos for: nanos in real time, steps on
  // steps, a count of calls the caller chooses for what a master meets in that time.
  int64_t Span(int64_t nanos, int64_t steps) const { return clock_ != nullptr ? nanos : steps; }

  // One more platform call done.
  void Called() { ++calls_; }
  // From now on in real time on clock, which must outlive the board.
  void KeepRealTime(tolvik::serial::Clock& clock) { clock_ = &clock; }

 private:
  tolvik::serial::Clock* clock_ = nullptr;
  int64_t calls_ = 0;
};

}  // namespace tolvik::sim
