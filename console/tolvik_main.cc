// tolvik: the demonstration on COM1, or on the port --port or TOLVIK_PORT names.
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "console/demonstration.h"
#include "console/enter_wait.h"
#include "driver/i2cdriver1.h"
#include "driver/port_option.h"
#include "driver/timing_option.h"
#include "textio/text_out.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/serial/tty_port.h"

int main(int argc, char** argv) {
  textio::GuardStandardDescriptors();
  // A reader that went away must show up as a failed write, not as death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  // Read before the port is opened: asking for help must never drive a bus.
  CLI::App app{
      "Walks once through a demonstration of the I2C bus on COM1: a running light and samples\n"
      "on the port expander at 0x20, the analog output and inputs of the converter at 0x48.\n"
      "Press Enter between the stages; at the end of standard input it runs straight through.",
      "tolvik"};
  cli::AddVersion(app);
  std::vector<std::string> port;
  port_option::Add(app, port, false,
                   "the port instead of COM1: COMn (COM1 is /dev/ttyS0)\n"
                   "or a device such as /dev/ttyUSB0; default $TOLVIK_PORT");
  int khz = timing_option::kDefaultKhz;
  timing_option::Add(app, khz);
  // The demonstration's calls are part of what it shows, so all of them are made unless asked.
  bool skip_unchanged = false;
  timing_option::AddSkipUnchanged(app, skip_unchanged);
  if (const std::optional<int> code = cli::Parse(app, argc, argv)) return *code;
  if (const std::optional<int> code = port_option::TakeVariable(app, port)) return *code;

  try {
    tolvik::StartUp(serial::Stacked(serial::OpenTty, serial::StackFor(khz, skip_unchanged)),
                    "tolvik", port.empty() ? i2cdriver1::kDefaultPort : port.front());
    tolvik::EnterWait wait(STDIN_FILENO);
    tolvik::Demonstration([&wait] { wait(); });
    textio::Out().Flush();
  } catch (const textio::IoFailure& failure) {
    textio::Report(failure);
    return 1;
  }
  return tolvik::PortWorked() ? 0 : 1;
}
