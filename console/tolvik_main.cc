// tolvik: the demonstration on COM1.
#include <unistd.h>

#include <csignal>

#include "cli/cli.h"
#include "console/demonstration.h"
#include "console/enter_wait.h"
#include "textio/text_out.h"
#include "serial/tty_port.h"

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
  if (const std::optional<int> code = cli::Parse(app, argc, argv)) return *code;

  try {
    tolvik::StartUp(serial::OpenTty, "tolvik");
    tolvik::EnterWait wait(STDIN_FILENO);
    tolvik::Demonstration([&wait] { wait(); });
    textio::Out().Flush();
  } catch (const textio::IoFailure& failure) {
    textio::Report(failure);
    return 1;
  }
  return tolvik::PortWorked() ? 0 : 1;
}
