// Reads a twin's trace back the way a person's viewer would, and decodes its bus with the
// monitor of a board like the one traced, chip watchers and all, for tests that hold a trace
// against what the run said it did.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tolvik/sim/board.h"
#include "tolvik/wire/monitor.h"
#include "wire/vcd_reader.h"

namespace testing_support {

struct ReadTrace {
  bool valid = false;   // a value change dump with SCL and SDA, read to its end
  std::string problem;  // why not, for the failure message
  uint64_t steps = 0;   // the last time, in the file's own unit: the last step of a trace on steps
  std::vector<std::string> transactions;  // in the --log form
};

// SCL and SDA are fed to the monitor change by change, as wire::ReadVcd gives them (SCL first
// where both changed at one time: the master moved SCL and a device answered on SDA).
inline ReadTrace ReadVcd(const std::string& text, const tolvik::sim::BoardOptions& traced = {}) {
  ReadTrace trace;
  std::istringstream in(text);
  wire::BusTrace bus;
  if (std::string problem = wire::ReadVcd(in, bus); !problem.empty()) {
    trace.problem = problem;
    return trace;
  }
  // The board's own monitor, never driven by its adapter here: only what the file says.
  tolvik::sim::Board board(traced);
  tolvik::wire::Monitor& monitor = board.monitor();
  monitor.SetTransactionObserver([&trace](const tolvik::wire::Transaction& transaction) {
    trace.transactions.push_back(tolvik::wire::Format(transaction));
  });
  for (const wire::BusChange& change : bus.changes) monitor.BusChanged(change.scl, change.sda);
  trace.steps = static_cast<uint64_t>(bus.end / bus.unit);
  trace.valid = true;
  return trace;
}

}  // namespace testing_support
