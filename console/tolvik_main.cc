// tolvik: the demonstration on COM1, or on the port --port or TOLVIK_PORT names.
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/port_option.h"
#include "cli/run.h"
#include "cli/run_options.h"
#include "cli/timing_options.h"
#include "console/run.h"
#include "driver/i2cdriver1.h"
#include "tolvik/serial/clock.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/serial/tty_port.h"
#include "wire/port_view.h"

int main(int argc, char** argv) {
  CLI::App app{
      "Walks once through a demonstration of the I2C bus on COM1: a running light and samples\n"
      "on the port expander at 0x20, the analog output and inputs of the converter at 0x48.\n"
      "Press Enter between the stages; at the end of standard input it runs straight through.",
      "tolvik"};
  std::vector<std::string> port;
  int khz = cli::kDefaultKhz;
  // The demonstration's calls are part of what it shows, so all of them are made unless asked.
  bool skip_unchanged = false;
  std::string trace_path;
  bool trace_real = false;
  bool trace_time_given = false;
  // Read before the port is opened: asking for help must never drive a bus.
  const auto read_command_line = [&]() -> std::optional<int> {
    cli::AddVersion(app);
    cli::AddPort(app, port, false,
                 "the port instead of COM1: COMn (COM1 is /dev/ttyS0)\n"
                 "or a device such as /dev/ttyUSB0; default $TOLVIK_PORT");
    cli::AddKhz(app, khz);
    cli::AddSkipUnchanged(app, skip_unchanged);
    cli::AddTraceOptions(app, trace_path, trace_real, trace_time_given);
    if (const std::optional<int> code = cli::Parse(app, argc, argv)) return code;
    if (const std::string problem = cli::CheckTraceTime(trace_time_given, !trace_path.empty());
        !problem.empty()) {
      return cli::Refuse("tolvik", problem);
    }
    return cli::TakePortVariable(app, port);
  };
  // A person's Ctrl+C ends the run between transactions, with the trace whole to there.
  return cli::Run(read_command_line, [&] {
    wire::PortView view;
    if (trace_real) view.TraceInRealTime(tolvik::serial::SystemClock());
    cli::Outputs outputs("tolvik", view);
    if (const int code = outputs.Start(trace_path, false); code != 0) return code;
    outputs.OnLoss([](cli::Outputs::Output) { throw cli::OutputLost{}; });
    // The view watches the calls that reach the port, as the floor makes them; without a trace
    // there is nothing to watch them for.
    const tolvik::serial::Opener opener = trace_path.empty()
                                              ? tolvik::serial::Opener(tolvik::serial::OpenTty)
                                              : view.Watch(tolvik::serial::OpenTty);
    const int code = console::RunDemonstration(
        tolvik::serial::Stacked(opener, tolvik::serial::StackFor(khz, skip_unchanged)), "tolvik",
        port.empty() ? i2cdriver1::kDefaultPort : port.front(), outputs);
    return outputs.Finish(code);
  });
}
