// tolvik-sim: tolvik's demonstration, unchanged, on the simulated board.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/demonstration.h"
#include "console/enter_wait.h"
#include "console/twin.h"
#include "driver/text_out.h"
#include "sim/board.h"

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

std::string Summary(const sim::Monitor& monitor) {
  const sim::CallCounts& calls = monitor.calls();
  std::string text = "tolvik-sim: " + std::to_string(calls.total()) + " platform calls (break " +
                     std::to_string(calls.break_on) + " on, " + std::to_string(calls.break_off) +
                     " off; DTR " + std::to_string(calls.dtr_on) + " on, " +
                     std::to_string(calls.dtr_off) + " off; modem status " +
                     std::to_string(calls.modem_status) + "), " +
                     std::to_string(monitor.transactions().size()) + " transactions, " +
                     std::to_string(monitor.violations().size()) + " protocol violations\n";
  for (const std::string& violation : monitor.violations()) {
    text += "tolvik-sim: violation at " + violation + "\n";
  }
  return text;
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
  std::ofstream trace;
  if (!options.trace.empty()) {
    trace.open(options.trace, std::ios::binary | std::ios::trunc);
    if (!trace) {
      Say("tolvik-sim: cannot write the trace " + options.trace + ": " + std::strerror(errno) +
          "\n");
      return 2;
    }
    board.StartTrace(trace);
  }
  if (options.log) {
    board.SetTransactionObserver(
        [](const sim::Transaction& transaction) { Say(sim::Format(transaction) + "\n"); });
  }

  tolvik::StartUp(tolvik::BoardOpener(board), "tolvik-sim");
  tolvik::EnterWait wait(STDIN_FILENO);
  tolvik::Demonstration([&wait] { wait(); });
  textio::Out().Flush();

  if (options.log) Say(Summary(board.monitor()));
  if (trace.is_open()) {
    trace.close();
    if (!trace) {
      Say("tolvik-sim: writing the trace " + options.trace + " failed\n");
      return 1;
    }
  }
  return 0;
}
