// tolvik-i2c-sim: tolvik-i2c, unchanged, on the simulated board.
#include <optional>
#include <string>

#include "cli/cli.h"
#include "driver/port_option.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/sim/board.h"
#include "tool/app.h"
#include "tool/program.h"
#include "tool/twin.h"
#include "twin/run.h"
#include "twin/timing.h"

int main(int argc, char** argv) {
  tool::Invocation invocation;
  tolvik::sim::BoardOptions board_options;
  twin::Timing timing;
  CLI::App app{
      "tolvik-i2c on a simulated board: a port expander at 0x20 and an A/D and D/A\n"
      "converter at 0x48, or the chips --device gives, behind the adapter on the port the\n"
      "run opens (COM1, or what --port or TOLVIK_PORT names). --pin and --ain act on\n"
      "every expander and every converter of the board.",
      "tolvik-i2c-sim"};
  const auto read_command_line = [&]() -> std::optional<int> {
    cli::AddVersion(app);
    tool::AddCommandLine(app, invocation);
    tool::AddBoardOptions(app, board_options);
    twin::AddTimingOptions(app, timing);
    app.get_option("--khz")->description(twin::kKhzHelp);
    if (const std::optional<int> code = cli::Parse(app, argc, argv)) return code;
    timing.khz = invocation.khz;
    timing.khz_given = app.count("--khz") > 0;
    timing.skip_unchanged = !invocation.exact_calls;
    timing.trace_real = invocation.trace_real;
    timing.trace_time_given = invocation.trace_time_given;
    if (const std::string error = twin::CheckTiming(timing, !invocation.trace.empty());
        !error.empty()) {
      return cli::Refuse("tolvik-i2c-sim", error);
    }
    return port_option::TakeVariable(app, invocation.ports);
  };
  return twin::Run(read_command_line, [&] {
    tolvik::sim::Board board(board_options);
    tool::BoardWire wire(board, timing);
    const tolvik::serial::Opener opener = tolvik::serial::Stacked(
        tool::BoardOpener(board, invocation.port()), twin::Prepare(timing, board));
    return tool::RunProgram(invocation, opener, wire, "tolvik-i2c-sim");
  });
}
