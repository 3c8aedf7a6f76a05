// tolvik-i2c-sim: tolvik-i2c, unchanged, on the simulated board.
#include <optional>
#include <string>

#include "cli/board_source.h"
#include "cli/cli.h"
#include "cli/device_option.h"
#include "cli/port_option.h"
#include "cli/run.h"
#include "cli/run_options.h"
#include "cli/timing_options.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/ports.h"
#include "tool/app.h"
#include "tool/program.h"
#include "tool/twin.h"

int main(int argc, char** argv) {
  tool::Invocation invocation;
  tolvik::sim::BoardOptions board_options;
  cli::Timing timing;
  CLI::App app{
      "tolvik-i2c on a simulated board: a port expander at 0x20 and an A/D and D/A\n"
      "converter at 0x48, or the chips --device gives, behind the adapter on the port the\n"
      "run opens (I2CBUS, or for check and recover COM1 or what --port or TOLVIK_PORT\n"
      "names). --pin and --ain act on every expander and every converter of the board.",
      "tolvik-i2c-sim"};
  const auto read_command_line = [&]() -> std::optional<int> {
    cli::AddVersion(app);
    tool::AddCommandLine(app, invocation);
    tool::AddBoardOptions(app, board_options);
    cli::AddTimingOptions(app, timing);
    app.get_option("--khz")->description(cli::kKhzHelp);
    const int kept = tool::TakeCommandWords(app, argc, argv, invocation.words);
    return cli::ReadTwinCommandLine(app, kept, argv, invocation, timing, invocation.ports);
  };
  return cli::Run(read_command_line, [&] {
    tolvik::sim::Board board(board_options);
    cli::BoardSource source(board, timing);
    // The board hangs on whichever port the run opens: I2CBUS's, or check's and recover's.
    tolvik::sim::PortWorld world(board);
    const tolvik::serial::Opener stacked =
        tolvik::serial::Stacked(world.Opener(), cli::Prepare(timing, board));
    const tolvik::serial::Opener opener = [&world, &stacked](std::string_view name) {
      world.Place(name, tolvik::sim::PortWorld::Role::kBoard);
      return stacked(name);
    };
    return cli::SaveChipFiles(board, "tolvik-i2c-sim",
                              tool::RunProgram(invocation, opener, source, "tolvik-i2c-sim"));
  });
}
