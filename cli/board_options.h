// The options that set up the simulated board, as every twin and the test harness take them, so
// that each reads them, refuses them and shows them alike; and what a twin's command line holds
// besides (run_options.h).
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/command_line.h"
#include "cli/timing_options.h"
#include "tolvik/sim/options.h"

namespace cli {

// What every twin reads: the board, the trace and the log, the help, the timing.
struct TwinOptions {
  tolvik::sim::BoardOptions board;
  std::string trace;  // the VCD file; empty for none
  bool log = false;
  bool help = false;
  Timing timing;
};

// What every twin takes after the board's options and its own: --trace, --log,
// --skip-unchanged, the timing options and --help, in that order.
void AddTwinRunOptions(CommandLine& line, TwinOptions& options);

// --absent, --ain, --pin, --lines and --temperature, each applied to board as it is read, by the
// rules of cli::ApplyBoardOption; each may be repeated.
void AddBoardOptions(CommandLine& line, tolvik::sim::BoardOptions& board);
// The same five on a program's own CLI11 app, one with commands as cli::CommandLine has none,
// applied once the whole command line is read; a refusal is thrown as CLI::ValidationError in
// cli::ApplyBoardOption's words.
void AddBoardOptions(CLI::App& app, tolvik::sim::BoardOptions& board);

}  // namespace cli
