// tolvik-sim: tolvik's demonstration, unchanged, on the simulated board.
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "console/run.h"
#include "console/tolvik_sim.h"
#include "driver/i2cdriver1.h"
#include "textio/stop_signals.h"
#include "textio/text_out.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/sim/board.h"
#include "twin/run.h"
#include "twin/summary.h"
#include "twin/timing.h"
#include "twin/trace_file.h"

namespace {

// Standard error carries the twin's own messages; when it is gone there is no one to tell.
void Say(std::string_view text) { textio::WriteStandardError(text); }

// One line of the log, or the summary; a stop signal that comes while a slow reader holds the
// write up stops the run instead.
void Log(std::string_view text) {
  if (const int error = textio::WriteStandardError(text); error != 0) {
    if (error == EINTR) textio::StopIfSignalled();
    throw console::OutputLost{twin::LogWriteFailure(error), true};
  }
}

// Everything from the board to the closed trace. A stop signal ends the run at the next wait,
// or before the next transaction, with the trace and the log finished as far as the run got;
// main then ends by the signal.
int Run(const console::TwinOptions& options) {
  tolvik::sim::Board board(options.board);
  twin::TraceFile trace;
  if (!options.trace.empty()) {
    if (const std::string error = trace.Open(options.trace); !error.empty()) {
      Say("tolvik-sim: " + error + "\n");
      return 2;
    }
    trace.OnFailure([&options](int error) {
      throw console::OutputLost{twin::TraceWriteFailure(options.trace, error), false};
    });
    twin::StartTrace(options.timing, board, trace.stream());
  }
  if (options.log) {
    board.SetTransactionObserver([](const tolvik::wire::Transaction& transaction) {
      Log(tolvik::wire::Format(transaction) + "\n");
    });
  }

  const console::RunEnd end = console::RunDemonstration(
      tolvik::serial::Stacked(console::BoardOpener(board), twin::Prepare(options.timing, board)),
      "tolvik-sim", i2cdriver1::kDefaultPort, trace);
  int code = end.code;
  if (options.log && !end.log_lost) {
    if (const int error = textio::WriteStandardError(twin::Summary(board.monitor(), "tolvik-sim"));
        error != 0) {
      Say("tolvik-sim: " + twin::LogWriteFailure(error) + "\n");
      code = 1;
    }
  }
  return console::CloseTrace(trace, options.trace, "tolvik-sim", end, code);
}

}  // namespace

int main(int argc, char** argv) {
  console::TwinOptions options;
  return twin::Run(
      [&]() -> std::optional<int> {
        const std::vector<std::string_view> args(argv + 1, argv + argc);
        if (const std::string error = console::ParseTwinOptions(args, options); !error.empty()) {
          return cli::Refuse("tolvik-sim", error);
        }
        if (options.help) return twin::ShowHelp("tolvik-sim", console::TwinUsage());
        return std::nullopt;
      },
      [&options] { return Run(options); });
}
