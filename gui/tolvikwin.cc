// The window program: the test form on the first free port of COM1 to COM4, or of the ports
// --port or TOLVIK_PORT names.
#include <QApplication>
#include <csignal>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/port_option.h"
#include "cli/timing_options.h"
#include "gui/i2cwin.h"
#include "gui/port_reasons.h"
#include "textio/text_out.h"
#include "tolvik/serial/opener.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/serial/tty_port.h"

int main(int argc, char* argv[]) {
  textio::GuardStandardDescriptors();
  // Standard error is a courtesy: a reader that has gone makes its writes fail, not the program.
  std::signal(SIGPIPE, SIG_IGN);
  // Read before any window or port exists: asking for help must never drive a bus.
  CLI::App app{
      "Shows the form \"Testen I2C Class\": each press of its button toggles all eight pins of\n"
      "the port expander at 0x20, on the first free port of COM1 to COM4.",
      "tolvikwin"};
  cli::AddVersion(app);
  std::vector<std::string> ports;
  cli::AddPort(app, ports, true,
               "a port to search instead of COM1 to COM4, tried in the order\n"
               "given (may be repeated): COMn (COM1 is /dev/ttyS0) or a device\n"
               "such as /dev/ttyUSB0; default $TOLVIK_PORT");
  int khz = cli::kDefaultKhz;
  cli::AddKhz(app, khz);
  // Each press's calls are part of what the program shows, so all of them are made unless asked.
  bool skip_unchanged = false;
  cli::AddSkipUnchanged(app, skip_unchanged);
  if (const std::optional<int> code = cli::Parse(app, argc, argv)) return *code;
  if (const std::optional<int> code = cli::TakePortVariable(app, ports)) return *code;
  if (ports.empty()) ports = i2cWIN32::ComSearch();

  // Qt gets none of the words; its own settings come from the environment.
  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  i2cwin::TForm1 Form1(
      gui::SayingWhyNot(tolvik::serial::Stacked(tolvik::serial::OpenTty,
                                                tolvik::serial::StackFor(khz, skip_unchanged)),
                        "tolvikwin"),
      i2cWIN32::ShowMessageBox, ports);
  Form1.show();
  return application.exec();
}
