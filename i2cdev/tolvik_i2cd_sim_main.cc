// tolvik-i2cd-sim: tolvik-i2cd, unchanged, on the simulated board, which keeps its chips' state
// for as long as it serves: what one program writes, the next one reads.
#include <optional>
#include <string>

#include "cli/board_options.h"
#include "cli/board_source.h"
#include "cli/cli.h"
#include "cli/device_option.h"
#include "cli/port_option.h"
#include "cli/run.h"
#include "cli/run_options.h"
#include "cli/timing_options.h"
#include "i2cdev/serve.h"
#include "tolvik/serial/clock.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/ports.h"

int main(int argc, char** argv) {
  i2cdev::Invocation invocation;
  invocation.command = i2cdev::TakeCommand(argc, argv);
  tolvik::sim::BoardOptions board_options;
  cli::Timing timing;
  CLI::App app{
      "tolvik-i2cd on a simulated board: a port expander at 0x20 and an A/D and D/A\n"
      "converter at 0x48, or the chips --device gives, served as /dev/i2c-N to the\n"
      "programs started with its door. The board lives as long as the server: its chips\n"
      "keep what they were given, and their times are the wall clock's.",
      "tolvik-i2cd-sim"};
  const auto read_command_line = [&]() -> std::optional<int> {
    cli::AddVersion(app);
    i2cdev::AddCommandLine(app, invocation);
    cli::AddBoardOptions(app, board_options);
    cli::AddTimingOptions(app, timing);
    app.get_option("--khz")->description(cli::kKhzHelp);
    return cli::ReadTwinCommandLine(app, argc, argv, invocation, timing, invocation.ports);
  };
  return cli::Run(read_command_line, [&] {
    tolvik::sim::Board board(board_options);
    cli::BoardSource source(board, timing);
    const tolvik::serial::Opener opener = tolvik::serial::Stacked(
        tolvik::sim::PortWorld(board, invocation.port()).Opener(), cli::Prepare(timing, board));
    // A server lives in the wall clock's time, whatever its calls take: an EEPROM's write cycle
    // is as long as the data sheet says between two programs too.
    board.time().KeepRealTime(tolvik::serial::SystemClock());
    return cli::SaveChipFiles(board, "tolvik-i2cd-sim",
                              i2cdev::Serve(invocation, opener, source, "tolvik-i2cd-sim",
                                            "the simulated board on " + invocation.port()));
  });
}
