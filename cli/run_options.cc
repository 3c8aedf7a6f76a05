/*
 * Registers the run options that the bus programs and their twins share, on either the project's
 * CommandLine or a CLI11 app, then reads a whole command line and checks how the options combine.
 * The handlers write through references into the caller's variables or BusRunOptions, so those
 * must outlive the parse. Both Read functions parse first, then run the cross-option checks, and
 * only then take the port list. RealOpener turns the parsed options into an opener: the tty opener
 * watched by the view, inside the timing floor and the skip.
 */
#include "cli/run_options.h"

#include "cli/cli.h"
#include "cli/port_option.h"
#include "tolvik/serial/clock.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/serial/tty_port.h"

namespace cli {

// trace is captured by reference and written during line's parse. A handler returns "" to accept a
// value, and any other text is the refusal.
void AddRunOptions(CommandLine& line, std::string& trace, bool& log) {
  line.AddValue("--trace", "FILE",
                "write the waveform of the whole run to FILE (VCD:\n"
                "SCL, SDA and the port lines, one step per call)",
                CommandLine::Times::kOnce, [&trace](std::string_view value) -> std::string {
                  // An empty value such as --trace= is refused, because an empty trace elsewhere
                  // means no trace at all.
                  if (value.empty()) return "--trace needs a file name";
                  trace = std::string(value);
                  return "";
                });
  line.AddFlag("--log",
               "the decoded bus transactions on standard error, one\n"
               "line each, and the count of platform calls at the end",
               log);
}

// This is the CLI11 form, where handlers throw CLI::ValidationError instead of returning text.
// time_given lets CheckTraceTime refuse --trace-time when no --trace follows.
void AddTraceOptions(CLI::App& app, std::string& trace, bool& real, bool& time_given) {
  app.add_option_function<std::string>(
         "--trace",
         [&trace](const std::string& value) {
           if (value.empty()) throw CLI::ValidationError("--trace needs a file name");
           trace = value;
         },
         "write the waveform of the run to FILE (VCD: SCL, SDA\n"
         "and the port lines, one step per call)")
      ->type_name("FILE");
  app.add_option_function<std::string>(
         "--trace-time",
         [&real, &time_given](const std::string& value) {
           // ReadTraceTime writes real only for an accepted word, so a refused value leaves real
           // untouched.
           if (std::string error = ReadTraceTime(value, real); !error.empty()) {
             throw CLI::ValidationError(error);
           }
           // This is set only after a valid value, so a refused --trace-time never counts as
           // given.
           time_given = true;
         },
         kTraceTimeHelp)
      ->type_name("steps|real");
}

void AddHelp(CommandLine& line, bool& help) { line.AddFlag("--help", "this text", help); }

// AddKhz resets options.khz to the default before parsing, so an absent --khz leaves 100.
void AddBusRunOptions(CLI::App& app, BusRunOptions& options) {
  AddTraceOptions(app, options.trace, options.trace_real, options.trace_time_given);
  app.add_flag("--log", options.log,
               "the bus transactions on standard error, one line each,\n"
               "and the count of platform calls at the end");
  AddKhz(app, options.khz);
  // exact_calls is the inverse of the skip: both RealOpener and ReadTwinCommandLine pass
  // !exact_calls.
  app.add_flag("--exact-calls", options.exact_calls,
               "make every line call of the bus code, also those that\n"
               "set a line to the level it already has");
}

std::optional<int> ReadBusCommandLine(CLI::App& app, int argc, const char* const* argv,
                                      const BusRunOptions& options,
                                      std::vector<std::string>& ports) {
  // Parse yields an exit code for --help or a refused word. That ends the read before any check
  // runs.
  if (const std::optional<int> code = Parse(app, argc, argv)) return code;
  // This check waits until the whole line is parsed, because --trace may come after --trace-time.
  if (const std::string problem = CheckTraceTime(options.trace_time_given, !options.trace.empty());
      !problem.empty()) {
    return Refuse(app.get_name(), problem);
  }
  return TakePortVariable(app, ports);
}

std::optional<int> ReadTwinCommandLine(CLI::App& app, int argc, const char* const* argv,
                                       const BusRunOptions& options, Timing& timing,
                                       std::vector<std::string>& ports) {
  if (const std::optional<int> code = Parse(app, argc, argv)) return code;
  timing.khz = options.khz;
  // options.khz already holds the default 100, so only the count tells a given value from an
  // absent one. For example, "--khz 100" without --real-time is then refused by CheckTiming.
  timing.khz_given = app.count("--khz") > 0;
  timing.skip_unchanged = !options.exact_calls;
  timing.trace_real = options.trace_real;
  timing.trace_time_given = options.trace_time_given;
  // The checks run on the completed timing, so the twin's --real-time and the shared --khz are
  // judged together.
  if (const std::string error = CheckTiming(timing, !options.trace.empty()); !error.empty()) {
    return Refuse(app.get_name(), error);
  }
  return TakePortVariable(app, ports);
}

tolvik::serial::Opener RealOpener(wire::PortView& view, const BusRunOptions& options) {
  // With --trace-time real, the view stamps calls with the system clock instead of counting steps.
  if (options.trace_real) view.TraceInRealTime(tolvik::serial::SystemClock());
  // The view watches the calls that reach the port: those the skip leaves, as the floor makes
  // them.
  return tolvik::serial::Stacked(view.Watch(tolvik::serial::OpenTty),
                                 tolvik::serial::StackFor(options.khz, !options.exact_calls));
}

}  // namespace cli
