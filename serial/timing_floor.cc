#include "tolvik/serial/timing_floor.h"

#include <algorithm>
#include <limits>

namespace tolvik::serial {

namespace {

constexpr int64_t kNoWait = std::numeric_limits<int64_t>::min();

}  // namespace

TimingFloor::TimingFloor(Port& port, const BusTiming& timing, Clock& clock)
    : port_(port), timing_(timing), clock_(clock) {}

void TimingFloor::SetBreak(bool on) {
  if (scl_ == on) {
    Pass(&Port::SetBreak, on);
    return;
  }
  int64_t deadline = kNoWait;
  if (on) {
    // SCL rises: the low half of the clock is over, and the data bit must have settled.
    if (scl_) deadline = scl_since_ + Half(timing_.scl_low, timing_.scl_low_least, high_);
    if (sda_) deadline = std::max(deadline, sda_since_ + timing_.data_setup);
  } else {
    // SCL falls: the high half is over, and a START under it has been held.
    if (scl_) deadline = scl_since_ + Half(timing_.scl_high, timing_.scl_high_least, low_);
    if (start_at_) deadline = std::max(deadline, *start_at_ + timing_.start_hold);
  }
  if (deadline != kNoWait) WaitForCallEnding(deadline);
  const bool known = scl_.has_value();
  const int64_t since = scl_since_;
  scl_since_ = Pass(&Port::SetBreak, on);
  // The half just ended, at least as long as it lasted on the wire: from the return of the
  // call that began it to the start of this one, and the least this one took to move the line.
  const std::optional<int64_t> ended =
      known ? std::optional<int64_t>(began_ + Early() - since) : std::nullopt;
  if (on) {
    low_ = ended;
  } else {
    // A high half that held a START or a STOP was no half of a clock.
    high_ = broken_ ? std::nullopt : ended;
    broken_ = false;
  }
  scl_ = on;
  if (!on) start_at_.reset();
}

int64_t TimingFloor::Half(int64_t usual, int64_t least, const std::optional<int64_t>& other) const {
  // After a half that ran long, this one may be as short as the period leaves it, and never
  // shorter than the mode allows; after one that came out short, it makes the period whole.
  if (timing_.period == 0 || least == 0 || !other) return usual;
  return std::max(least, timing_.period - *other);
}

void TimingFloor::SetDtr(bool on) {
  if (sda_ == on) {
    Pass(&Port::SetDtr, on);
    return;
  }
  // SDA changing under the high clock is a START (falling) or a STOP (rising); under a low
  // clock it is data, which may change as soon as the clock is low.
  const bool under_high_clock = scl_.value_or(false);
  if (under_high_clock) {
    int64_t deadline = on ? scl_since_ + timing_.stop_setup : scl_since_ + timing_.start_setup;
    if (!on && stop_at_) deadline = std::max(deadline, *stop_at_ + timing_.bus_free);
    WaitForCallEnding(deadline);
  }
  sda_since_ = Pass(&Port::SetDtr, on);
  sda_ = on;
  if (under_high_clock) {
    broken_ = true;
    if (on) {
      stop_at_ = sda_since_;
    } else {
      start_at_ = sda_since_;
      stop_at_.reset();
    }
  }
}

void TimingFloor::WaitForCallEnding(int64_t deadline) {
  // The line moves as the call returns, which no line call so far has done sooner after its
  // start than the shortest: starting that much early ends the phase no sooner than its
  // minimum.
  clock_.WaitUntil(deadline - Early());
}

int64_t TimingFloor::Early() const { return timed_calls_ == kSettlingCalls ? shortest_call_ : 0; }

int64_t TimingFloor::Pass(void (Port::*call)(bool), bool on) {
  const int64_t begin = clock_.Now();
  began_ = begin;
  (port_.*call)(on);
  const int64_t end = clock_.Now();
  shortest_call_ = timed_calls_ == 0 ? end - begin : std::min(shortest_call_, end - begin);
  if (timed_calls_ < kSettlingCalls) ++timed_calls_;
  return end;
}

}  // namespace tolvik::serial
