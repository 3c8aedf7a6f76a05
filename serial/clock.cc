#include "tolvik/serial/clock.h"

#include <time.h>

#include <cerrno>

namespace tolvik::serial {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
// A sleep can wake this much late on a loaded machine; closer than this the wait spins.
constexpr int64_t kSleepMargin = 2'000'000;

timespec ToTimespec(int64_t nanos) {
  return timespec{static_cast<time_t>(nanos / kNanosPerSecond),
                  static_cast<long>(nanos % kNanosPerSecond)};
}

}  // namespace

int64_t MonotonicClock::Now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

void MonotonicClock::WaitUntil(int64_t deadline) {
  int64_t now = Now();
  if (deadline - now > kSleepMargin) {
    const timespec wake = ToTimespec(deadline - kSleepMargin);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
    now = Now();
  }
  while (now < deadline) now = Now();
}

Clock& SystemClock() {
  static MonotonicClock clock;
  return clock;
}

}  // namespace tolvik::serial
