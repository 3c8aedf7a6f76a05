// tolvik-i2c: a general tool for the I2C bus on the adapter, one command a run.
#include <optional>

#include "cli/cli.h"
#include "cli/run.h"
#include "cli/run_options.h"
#include "tool/app.h"
#include "tool/program.h"
#include "wire/port_view.h"

int main(int argc, char** argv) {
  tool::Invocation invocation;
  CLI::App app{
      "Talks to the chips on the I2C bus of the adapter on a serial port, or on a bus\n"
      "tolvik-i2cd serves, one command a run, with the command lines of the Linux I2C\n"
      "tools. A command that drives the bus asks first, unless -y is given.",
      "tolvik-i2c"};
  // Read before the port is opened: asking for help must never drive a bus.
  const auto read_command_line = [&]() -> std::optional<int> {
    cli::AddVersion(app);
    tool::AddCommandLine(app, invocation);
    const int kept = tool::TakeCommandWords(app, argc, argv, invocation.words);
    return cli::ReadBusCommandLine(app, kept, argv, invocation, invocation.ports);
  };
  // A person's Ctrl+C ends the run between transactions, never inside a byte that would leave a
  // chip holding the bus.
  return cli::Run(read_command_line, [&] {
    wire::PortView view;
    const tolvik::serial::Opener opener = cli::RealOpener(view, invocation);
    return tool::RunProgram(invocation, opener, view, "tolvik-i2c");
  });
}
