// tolvikwin-sim: the window program, unchanged, on the simulated board, with a view of that
// board beside it.
#include <QApplication>
#include <csignal>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "gui/twin.h"
#include "sim/trace_file.h"

int main(int argc, char** argv) {
  // A reader of the help or the log that has gone makes those writes fail, not the program.
  std::signal(SIGPIPE, SIG_IGN);
  // Everything is read before any window exists, so a wrong word never flashes one up.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  tolvikwin_sim::TwinOptions options;
  if (const std::string error = tolvikwin_sim::ParseTwinOptions(args, options); !error.empty()) {
    std::cerr << "tolvikwin-sim: " << error << "\nTry 'tolvikwin-sim --help'.\n";
    return 2;
  }
  if (options.help) {
    std::cout << tolvikwin_sim::TwinUsage() << std::flush;
    if (std::cout) return 0;
    std::cerr << "tolvikwin-sim: writing the help to standard output failed\n";
    return 1;
  }
  sim::TraceFile trace;
  if (!options.trace.empty()) {
    if (const std::string error = trace.Open(options.trace); !error.empty()) {
      std::cerr << "tolvikwin-sim: " << error << "\n";
      return 2;
    }
  }

  // Qt gets none of our words; its own settings come from the environment.
  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  int code = 0;
  {
    tolvikwin_sim::Twin twin(options, options.log ? &std::cerr : nullptr);
    if (trace.is_open()) twin.board.StartTrace(trace.stream());
    twin.Show();
    code = QApplication::exec();
    if (options.log) std::cerr << tolvikwin_sim::Summary(twin.board.monitor());
  }
  if (trace.is_open() && !trace.Close()) {
    std::cerr << "tolvikwin-sim: writing the trace " << options.trace << " failed\n";
    return 1;
  }
  return code;
}
