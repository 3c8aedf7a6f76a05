// tolvik-sim: tolvik's demonstration, unchanged, on the simulated board.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/board_source.h"
#include "cli/cli.h"
#include "cli/device_option.h"
#include "cli/run.h"
#include "console/run.h"
#include "console/tolvik_sim.h"
#include "driver/i2cdriver1.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/ports.h"

namespace {

// Everything from the board to the closed trace. A stop signal ends the run at the next wait,
// or before the next transaction, with the trace and the log finished as far as the run got;
// main then ends by the signal. A lost trace or log ends it at the very call that lost it.
int Run(const console::TwinOptions& options) {
  tolvik::sim::Board board(options.board);
  cli::BoardSource source(board, options.timing);
  cli::Outputs outputs("tolvik-sim", source);
  if (const int code = outputs.Start(options.trace, options.log); code != 0) return code;
  outputs.OnLoss([](cli::Outputs::Output) { throw cli::OutputLost{}; });
  const int code = console::RunDemonstration(
      tolvik::serial::Stacked(tolvik::sim::PortWorld(board, i2cdriver1::kDefaultPort).Opener(),
                              cli::Prepare(options.timing, board)),
      "tolvik-sim", i2cdriver1::kDefaultPort, outputs);
  return cli::SaveChipFiles(board, "tolvik-sim", outputs.Finish(code));
}

}  // namespace

int main(int argc, char** argv) {
  console::TwinOptions options;
  return cli::Run(
      [&]() -> std::optional<int> {
        const std::vector<std::string_view> args(argv + 1, argv + argc);
        if (const std::string error = console::ParseTwinOptions(args, options); !error.empty()) {
          return cli::Refuse("tolvik-sim", error);
        }
        if (options.help) return cli::ShowHelp("tolvik-sim", console::TwinUsage());
        return std::nullopt;
      },
      [&options] { return Run(options); });
}
