// tolvik: the demonstration on COM1, or on the port --port or TOLVIK_PORT names.
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "console/run.h"
#include "driver/i2cdriver1.h"
#include "driver/port_option.h"
#include "driver/timing_option.h"
#include "textio/stop_signals.h"
#include "textio/text_out.h"
#include "tolvik/serial/clock.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/serial/tty_port.h"
#include "twin/options.h"
#include "twin/run.h"
#include "twin/timing.h"
#include "twin/trace_file.h"
#include "twin/wire_view.h"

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
  std::string trace_path;
  bool trace_real = false;
  bool trace_time_given = false;
  twin::AddTraceOptions(app, trace_path, trace_real, trace_time_given);
  if (const std::optional<int> code = cli::Parse(app, argc, argv)) return *code;
  if (const std::string problem = twin::CheckTraceTime(trace_time_given, !trace_path.empty());
      !problem.empty()) {
    return cli::Refuse("tolvik", problem);
  }
  if (const std::optional<int> code = port_option::TakeVariable(app, port)) return *code;

  // A person's Ctrl+C ends the run between transactions, with the trace whole to there.
  textio::CatchStopSignals();
  twin::WireView wire;
  if (trace_real) wire.TraceInRealTime(tolvik::serial::SystemClock());
  twin::TraceFile trace;
  tolvik::serial::Opener opener = tolvik::serial::OpenTty;
  if (!trace_path.empty()) {
    if (const std::string error = trace.Open(trace_path); !error.empty()) {
      textio::WriteStandardError("tolvik: " + error + "\n");
      return 2;
    }
    trace.OnFailure([&trace_path](int error) {
      throw console::OutputLost{twin::TraceWriteFailure(trace_path, error), false};
    });
    wire.StartTrace(trace.stream());
    // The view watches the calls that reach the port, as the floor makes them.
    opener = wire.Watch(tolvik::serial::OpenTty);
  }
  const console::RunEnd end = console::RunDemonstration(
      tolvik::serial::Stacked(opener, tolvik::serial::StackFor(khz, skip_unchanged)), "tolvik",
      port.empty() ? i2cdriver1::kDefaultPort : port.front(), trace);
  // The last calls' steps, which the view may still hold back.
  if (!end.trace_said) {
    try {
      wire.Flush();
    } catch (const console::OutputLost&) {
      // Closing says it.
    }
  }
  const int code = console::CloseTrace(trace, trace_path, "tolvik", end, end.code);
  if (const int signal = textio::StopSignal(); signal != 0) textio::EndBySignal(signal);
  return code;
}
