// tolvik-sim: tolvik's demonstration, unchanged, on the simulated board.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "console/demonstration.h"
#include "console/enter_wait.h"
#include "console/twin.h"
#include "driver/text_out.h"
#include "sim/board.h"
#include "sim/trace_file.h"
#include "sim/twin_args.h"

namespace {

// Standard error carries the twin's own messages; when it is gone there is no one to tell.
void Say(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  textio::GuardStandardDescriptors();
  // Made first, so that even a refused option meets a gone reader as an error, not a signal.
  textio::Out();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  tolvik::TwinOptions options;
  if (const std::string error = tolvik::ParseTwinOptions(args, options); !error.empty()) {
    Say("tolvik-sim: " + error + "\nTry 'tolvik-sim --help'.\n");
    return 2;
  }
  if (options.help) {
    textio::Out().Write(tolvik::TwinUsage());
    textio::Out().Flush();
    return 0;
  }

  sim::Board board(options.board);
  sim::TraceFile trace;
  if (!options.trace.empty()) {
    if (const std::string error = trace.Open(options.trace); !error.empty()) {
      Say("tolvik-sim: " + error + "\n");
      return 2;
    }
    board.StartTrace(trace.stream());
    // A run the console cuts short still leaves its waveform up to that point.
    textio::AtFailure([&trace] { trace.Flush(); });
  }
  if (options.log) {
    board.SetTransactionObserver(
        [](const sim::Transaction& transaction) { Say(sim::Format(transaction) + "\n"); });
  }

  tolvik::StartUp(tolvik::BoardOpener(board), "tolvik-sim");
  tolvik::EnterWait wait(STDIN_FILENO);
  tolvik::Demonstration([&wait] { wait(); });
  textio::Out().Flush();

  if (options.log) Say(sim::Summary(board.monitor(), "tolvik-sim"));
  if (trace.is_open() && !trace.Close()) {
    Say("tolvik-sim: writing the trace " + options.trace + " failed\n");
    return 1;
  }
  return 0;
}
