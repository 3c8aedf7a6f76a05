// tolvik-sim: tolvik's demonstration, unchanged, on the simulated board.
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/demonstration.h"
#include "console/enter_wait.h"
#include "console/tolvik_sim.h"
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

// Thrown where output the person asked for (the trace, the log) can no longer be written: the
// run stops at that point, as it does for a console write that fails.
struct OutputLost {
  std::string message;
  bool log;  // else the trace
};

// One line of the log, or the summary; a stop signal that comes while a slow reader holds the
// write up stops the run instead.
void Log(std::string_view text) {
  if (const int error = textio::WriteStandardError(text); error != 0) {
    if (error == EINTR) textio::StopIfSignalled();
    throw OutputLost{twin::LogWriteFailure(error), true};
  }
}

// Everything from the board to the closed trace. A stop signal ends the run at the next wait,
// or before the next transaction, with the trace and the log finished as far as the run got;
// main then ends by the signal.
int Run(const tolvik::TwinOptions& options) {
  sim::Board board(options.board);
  twin::TraceFile trace;
  if (!options.trace.empty()) {
    if (const std::string error = trace.Open(options.trace); !error.empty()) {
      Say("tolvik-sim: " + error + "\n");
      return 2;
    }
    trace.OnFailure([&options](int error) {
      throw OutputLost{twin::TraceWriteFailure(options.trace, error), false};
    });
    twin::StartTrace(options.timing, board, trace.stream());
  }
  if (options.log) {
    board.SetTransactionObserver(
        [](const sim::Transaction& transaction) { Log(sim::Format(transaction) + "\n"); });
  }

  int code = 0;
  bool log_lost = false;
  bool trace_said = false;
  try {
    tolvik::StartUp(
        serial::Stacked(tolvik::BoardOpener(board), twin::Prepare(options.timing, board)),
        "tolvik-sim");
    tolvik::EnterWait wait(STDIN_FILENO);
    tolvik::Demonstration([&trace, &wait] {
      // Whoever stops the program at a wait finds the trace whole up to this point, and the
      // rows before it shown.
      textio::Out().Flush();
      trace.Flush();
      wait();
    });
    textio::Out().Flush();
  } catch (const textio::IoFailure& failure) {
    // A run the console cuts short still leaves its waveform up to that point: the trace is
    // closed below, as for any other end.
    textio::Report(failure);
    code = 1;
  } catch (const textio::Stopped&) {
    // main ends by the signal, once the trace and the log are finished here. A stop between
    // two transactions comes before the wait that would have shown the rows printed so far.
    try {
      textio::Out().Flush();
    } catch (const textio::IoFailure& failure) {
      textio::Report(failure);
      code = 1;
    } catch (const textio::Stopped&) {
      // A reader so slow that the flush blocked: the signal already said to stop.
    }
  } catch (const OutputLost& lost) {
    Say("tolvik-sim: " + lost.message + "\n");
    code = 1;
    log_lost = lost.log;
    trace_said = !lost.log;
  }

  if (options.log && !log_lost) {
    if (const int error = textio::WriteStandardError(twin::Summary(board.monitor(), "tolvik-sim"));
        error != 0) {
      Say("tolvik-sim: " + twin::LogWriteFailure(error) + "\n");
      code = 1;
    }
  }
  if (trace.is_open() && !trace.Close() && !trace_said) {
    Say("tolvik-sim: " + twin::TraceWriteFailure(options.trace, trace.error()) + "\n");
    code = 1;
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  tolvik::TwinOptions options;
  return twin::Run(
      [&]() -> std::optional<int> {
        const std::vector<std::string_view> args(argv + 1, argv + argc);
        if (const std::string error = tolvik::ParseTwinOptions(args, options); !error.empty()) {
          Say("tolvik-sim: " + error + "\nTry 'tolvik-sim --help'.\n");
          return 2;
        }
        if (options.help) return twin::ShowHelp("tolvik-sim", tolvik::TwinUsage());
        return std::nullopt;
      },
      [&options] { return Run(options); });
}
