// tolvik-i2c: a general tool for the I2C bus on the adapter, one command a run.
#include <optional>

#include "cli/cli.h"
#include "cli/port_option.h"
#include "cli/run.h"
#include "cli/run_options.h"
#include "cli/timing_options.h"
#include "tolvik/serial/clock.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/serial/tty_port.h"
#include "tool/app.h"
#include "tool/program.h"
#include "wire/port_view.h"

int main(int argc, char** argv) {
  tool::Invocation invocation;
  CLI::App app{
      "Talks to the chips on the I2C bus of the adapter on COM1, or on the port --port or\n"
      "TOLVIK_PORT names, one command a run. A command that drives the bus asks first on a\n"
      "terminal, unless -y is given.",
      "tolvik-i2c"};
  // Read before the port is opened: asking for help must never drive a bus.
  const auto read_command_line = [&]() -> std::optional<int> {
    cli::AddVersion(app);
    tool::AddCommandLine(app, invocation);
    if (const std::optional<int> code = cli::Parse(app, argc, argv)) return code;
    if (const std::string problem = cli::CheckBusRunOptions(invocation); !problem.empty()) {
      return cli::Refuse("tolvik-i2c", problem);
    }
    return cli::TakePortVariable(app, invocation.ports);
  };
  // A person's Ctrl+C ends the run between transactions, never inside a byte that would leave a
  // chip holding the bus.
  return cli::Run(read_command_line, [&] {
    wire::PortView view;
    if (invocation.trace_real) view.TraceInRealTime(tolvik::serial::SystemClock());
    // The view watches the calls that reach the port: those the skip leaves, as the floor makes
    // them.
    const tolvik::serial::Opener opener =
        tolvik::serial::Stacked(view.Watch(tolvik::serial::OpenTty),
                                tolvik::serial::StackFor(invocation.khz, !invocation.exact_calls));
    return tool::RunProgram(invocation, opener, view, "tolvik-i2c");
  });
}
