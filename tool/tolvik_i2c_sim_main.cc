// tolvik-i2c-sim: tolvik-i2c, unchanged, on the simulated board.
#include <csignal>

#include "cli/cli.h"
#include "driver/port_option.h"
#include "textio/stop_signals.h"
#include "textio/text_out.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/sim/board.h"
#include "tool/app.h"
#include "tool/program.h"
#include "tool/twin.h"
#include "twin/timing.h"

int main(int argc, char** argv) {
  textio::GuardStandardDescriptors();
  std::signal(SIGPIPE, SIG_IGN);
  tool::Invocation invocation;
  sim::BoardOptions board_options;
  CLI::App app{
      "tolvik-i2c on a simulated board: a port expander at 0x20 and an A/D and D/A\n"
      "converter at 0x48, or the chips --device gives, behind the adapter on the port the\n"
      "run opens (COM1, or what --port or TOLVIK_PORT names). --pin and --ain act on\n"
      "every expander and every converter of the board.",
      "tolvik-i2c-sim"};
  cli::AddVersion(app);
  tool::AddCommandLine(app, invocation);
  tool::AddBoardOptions(app, board_options);
  twin::Timing timing;
  twin::AddTimingOptions(app, timing);
  if (const std::optional<int> code = cli::Parse(app, argc, argv)) return *code;
  timing.khz = invocation.khz;
  timing.khz_given = app.count("--khz") > 0;
  timing.skip_unchanged = !invocation.exact_calls;
  if (const std::string error = twin::CheckTiming(timing, !invocation.trace.empty());
      !error.empty()) {
    cli::Say("tolvik-i2c-sim: " + error + "\nTry 'tolvik-i2c-sim --help'.\n");
    return 2;
  }
  if (const std::optional<int> code = port_option::TakeVariable(app, invocation.ports)) {
    return *code;
  }

  textio::CatchStopSignals();
  sim::Board board(board_options);
  tool::BoardWire wire(board, timing);
  const serial::Opener opener =
      serial::Stacked(tool::BoardOpener(board, invocation.port()), twin::Prepare(timing, board));
  const int code = tool::RunProgram(invocation, opener, wire, "tolvik-i2c-sim");
  if (const int signal = textio::StopSignal(); signal != 0) textio::EndBySignal(signal);
  return code;
}
