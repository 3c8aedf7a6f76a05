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
// port, in the same order, and nothing else does. The port changes its line as its call
// returns (a USB converter answers a request once it has applied it), so a phase lasts from
// the return of the call that began it to the return of the call that ends it, and the ending
// call's own time counts towards it. The floor times every line call it passes on and starts
// the ending call early by the shortest of them so far: the phase comes out no shorter than
// its minimum as long as no call is quicker than the quickest before it, and longer by however
// much slower than that the ending call is. The first calls of a run are slow (code and data
// not yet in the caches, the dynamic linker still binding what they call), and one quicker
// than all of them would end its phase short by the difference; so the floor starts nothing
// early until it has timed kSettlingCalls line calls, by when the shortest has come down to
// within what a wait overshoots its deadline by. A status read ends no phase and is not timed:
// a port may answer it from what it already holds, far sooner than it makes a line call.
//
// A clock half whose calls make it last longer than it needs (a status read and a call under
// the high clock) lets the next half come out shorter, as long as the two last a whole period
// and neither is shorter than the mode's own minimum (BusTiming's least and period): the clock
// then runs at the rate asked for, not at a rate the slowest half sets. Each half is counted
// no longer than it can have been on the wire, so a call held up after it moved its line never
// buys the next half time it did not have. A high half that held a START or a STOP is no half
// of a clock and buys nothing.
//
// The floor knows the lines by the calls it has passed on: a call that sets a line to the
// level it already has begins and ends nothing. Until a line's first call its level is
// unknown; that first call is taken as a change (SDA released under a high clock may be a
// STOP), with no phase of its own line behind it to wait for.
class TimingFloor final : public Port {
 public:
  // The line calls timed before any call is started early.
  static constexpr int kSettlingCalls = 64;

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
  // Waits until the call about to be made, if it takes the shortest time seen, returns at
  // deadline or later.
  void WaitForCallEnding(int64_t deadline);
  // Makes the line call and times it; returns the time it returned.
  int64_t Pass(void (Port::*call)(bool), bool on);
  // How early a call that ends a phase is started: the shortest line call, once settled.
  int64_t Early() const;
  // What a clock half must last: usual, or after the other half of the clock that ran long or
  // short (other: its length), what the period leaves, no less than least.
  int64_t Half(int64_t usual, int64_t least, const std::optional<int64_t>& other) const;

  Port& port_;
  BusTiming timing_;
  Clock& clock_;
  std::optional<bool> scl_;          // break set is SCL high
  std::optional<bool> sda_;          // DTR set releases SDA
  int64_t scl_since_ = 0;            // valid once scl_ is known
  int64_t sda_since_ = 0;            // valid once sda_ is known
  std::optional<int64_t> start_at_;  // SDA fell under the high clock, until SCL falls
  std::optional<int64_t> stop_at_;   // SDA rose under the high clock, until the next START
  int timed_calls_ = 0;              // of the line calls, counted up to kSettlingCalls
  int64_t shortest_call_ = 0;        // of the line calls timed, once there is one
  int64_t began_ = 0;                // when the last line call started
  // The last high and low half of the clock, each no longer than it was on the wire; none
  // before the first, or for a high half that held a START or a STOP.
  std::optional<int64_t> high_;
  std::optional<int64_t> low_;
  bool broken_ = false;  // a START or a STOP under the high half now
};

}  // namespace tolvik::serial
