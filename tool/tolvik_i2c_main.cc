// tolvik-i2c: a general tool for the I2C bus on the adapter, one command a run.
#include <csignal>

#include "cli/cli.h"
#include "driver/port_option.h"
#include "textio/stop_signals.h"
#include "textio/text_out.h"
#include "tolvik/serial/clock.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/serial/tty_port.h"
#include "tool/app.h"
#include "tool/program.h"
#include "twin/timing.h"
#include "twin/wire_view.h"

int main(int argc, char** argv) {
  textio::GuardStandardDescriptors();
  // A reader that went away must show up as a failed write, not as death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  tool::Invocation invocation;
  CLI::App app{
      "Talks to the chips on the I2C bus of the adapter on COM1, or on the port --port or\n"
      "TOLVIK_PORT names, one command a run. A command that drives the bus asks first on a\n"
      "terminal, unless -y is given.",
      "tolvik-i2c"};
  cli::AddVersion(app);
  tool::AddCommandLine(app, invocation);
  // Read before the port is opened: asking for help must never drive a bus.
  if (const std::optional<int> code = cli::Parse(app, argc, argv)) return *code;
  if (const std::string problem =
          twin::CheckTraceTime(invocation.trace_time_given, !invocation.trace.empty());
      !problem.empty()) {
    return cli::Refuse("tolvik-i2c", problem);
  }
  if (const std::optional<int> code = port_option::TakeVariable(app, invocation.ports)) {
    return *code;
  }

  // A person's Ctrl+C ends the run between transactions, never inside a byte that would leave a
  // chip holding the bus.
  textio::CatchStopSignals();
  twin::WireView wire;
  if (invocation.trace_real) wire.TraceInRealTime(tolvik::serial::SystemClock());
  // The view watches the calls that reach the port: those the skip leaves, as the floor makes
  // them.
  const tolvik::serial::Opener opener =
      tolvik::serial::Stacked(wire.Watch(tolvik::serial::OpenTty),
                              tolvik::serial::StackFor(invocation.khz, !invocation.exact_calls));
  const int code = tool::RunProgram(invocation, opener, wire, "tolvik-i2c");
  if (const int signal = textio::StopSignal(); signal != 0) textio::EndBySignal(signal);
  return code;
}
