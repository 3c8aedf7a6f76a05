// Time for the bus timing: a monotonic clock in nanoseconds, and waits on it.
#pragma once

#include <cstdint>

namespace tolvik::serial {

class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds since some fixed point; never goes back.
  virtual int64_t Now() = 0;
  // Returns once Now() has reached deadline; at once when it already has.
  virtual void WaitUntil(int64_t deadline) = 0;
};

// CLOCK_MONOTONIC. Waits of microseconds are spun on the clock, since a sleep overshoots by
// tens of microseconds; only the part of a long wait that lies well ahead is slept.
class MonotonicClock final : public Clock {
 public:
  int64_t Now() override;
  void WaitUntil(int64_t deadline) override;
};

// The one every program shares.
Clock& SystemClock();

}  // namespace tolvik::serial
