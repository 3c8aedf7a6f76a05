// The simulated board as a twin's run meets it: the wire its --log and --trace are made from,
// and the port stack in front of the board's port, in steps or in real time.
#pragma once

#include <ostream>
#include <utility>

#include "cli/timing_options.h"
#include "tolvik/serial/clock.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/sim/board.h"
#include "wire/port_view.h"

namespace cli {

// In real time, sets the board's calls to take their time, waited out on call_clock; returns the
// stack to put in front of the port the twin opens on it.
tolvik::serial::PortStack Prepare(
    const Timing& timing, tolvik::sim::Board& board,
    tolvik::serial::Clock& call_clock = tolvik::serial::SystemClock());

// The board's own wire; the trace in steps, or in real time on the monotonic clock. also, when
// set, hears of each transaction beside the log (a window that shows the board).
class BoardSource final : public wire::Source {
 public:
  explicit BoardSource(tolvik::sim::Board& board, const Timing& timing = {},
                       tolvik::wire::Monitor::Observer also = {})
      : board_(board), trace_real_(timing.trace_real), also_(std::move(also)) {}
  void StartTrace(std::ostream& out) override;
  void SetTransactionObserver(tolvik::wire::Monitor::Observer observer) override;
  const tolvik::wire::Monitor& monitor() const override { return board_.monitor(); }

 private:
  tolvik::sim::Board& board_;
  bool trace_real_;
  tolvik::wire::Monitor::Observer also_;
};

}  // namespace cli
