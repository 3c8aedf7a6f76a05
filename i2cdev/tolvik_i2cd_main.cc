// tolvik-i2cd: the adapter on a serial port served as I2C bus N, for unmodified Linux programs
// through the door (libtolvik-i2cdev), as if it were the kernel's /dev/i2c-N.
#include <optional>

#include "cli/cli.h"
#include "cli/run.h"
#include "cli/run_options.h"
#include "i2cdev/serve.h"
#include "wire/port_view.h"

int main(int argc, char** argv) {
  i2cdev::Invocation invocation;
  invocation.command = i2cdev::TakeCommand(argc, argv);
  CLI::App app{
      "Serves the I2C bus of the adapter on COM1, or on the port --port or TOLVIK_PORT\n"
      "names, as /dev/i2c-N to the programs started with its door: i2c-tools, Python's\n"
      "smbus2 and smbus, periphery, programs on libi2c, each unchanged.",
      "tolvik-i2cd"};
  const auto read_command_line = [&]() -> std::optional<int> {
    cli::AddVersion(app);
    i2cdev::AddCommandLine(app, invocation);
    return cli::ReadBusCommandLine(app, argc, argv, invocation, invocation.ports);
  };
  // A stop ends the serving between two requests: the one on the bus always runs to its end.
  return cli::Run(read_command_line, [&] {
    wire::PortView view;
    const tolvik::serial::Opener opener = cli::RealOpener(view, invocation);
    return i2cdev::Serve(invocation, opener, view, "tolvik-i2cd",
                         "the adapter on " + invocation.port());
  });
}
