// The options of a run beside its body: --trace, --trace-time and --log, the same on every
// program that takes them; --help; and how a twin reads its whole command line with them.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "cli/timing_options.h"
#include "tolvik/serial/opener.h"
#include "wire/port_view.h"

namespace cli {

// --trace FILE (once, and a name) and --log.
void AddRunOptions(CommandLine& line, std::string& trace, bool& log);

// --trace FILE and --trace-time steps|real on a program's own CLI11 app: the trace's name,
// refused when empty, whether its time is real, and whether --trace-time was given at all.
void AddTraceOptions(CLI::App& app, std::string& trace, bool& real, bool& time_given);

// --help.
void AddHelp(CommandLine& line, bool& help);

// What a program on a bus takes beside its work, the same on tolvik-i2c and tolvik-i2cd: the
// trace and its time, the log, the floor's clock and every call made.
struct BusRunOptions {
  std::string trace;        // --trace FILE; empty for none
  bool trace_real = false;  // --trace-time real: the trace in nanoseconds
  bool trace_time_given = false;
  bool log = false;          // --log
  int khz = 100;             // --khz: the timing floor's clock; 0 for none
  bool exact_calls = false;  // --exact-calls: every line call made, changed or not
};
// --trace, --trace-time, --log, --khz and --exact-calls on app.
void AddBusRunOptions(CLI::App& app, BusRunOptions& options);
// Reads the real program's command line, its options added to app: nullopt to go on, or the exit
// code to end with (the help, a word refused, --trace-time without a trace). The port comes
// from --port, else from TOLVIK_PORT (cli::TakePortVariable).
std::optional<int> ReadBusCommandLine(CLI::App& app, int argc, const char* const* argv,
                                      const BusRunOptions& options,
                                      std::vector<std::string>& ports);
// The same for its twin, which added the timing options to app too: timing completed from
// options, and refused when it does not agree with them.
std::optional<int> ReadTwinCommandLine(CLI::App& app, int argc, const char* const* argv,
                                       const BusRunOptions& options, Timing& timing,
                                       std::vector<std::string>& ports);

// The real program's ports: opened by the system's tty opener, behind the floor and the skip the
// options ask for, each call seen by view, which the trace and the log are made from.
tolvik::serial::Opener RealOpener(wire::PortView& view, const BusRunOptions& options);

// A twin's own command line is its name, the opening of its help and describe, which adds every
// option it takes to a command line, each writing into the options given (a cli::TwinOptions).

// Reads the words after the program name into options, "" when every one was understood and the
// timing options agree, else what is wrong; on an error the options stay as they were.
template <typename Options, typename Describe>
std::string ReadOptions(const std::string& program, const std::string& about, Describe describe,
                        std::span<const std::string_view> words, Options& options) {
  Options parsed = options;
  CommandLine line(program, about);
  describe(line, parsed);
  if (std::string error = line.Parse(words); !error.empty()) return error;
  if (std::string error = CheckTiming(parsed.timing, !parsed.trace.empty()); !error.empty()) {
    return error;
  }
  options = std::move(parsed);
  return "";
}

// The --help text of that command line.
template <typename Options, typename Describe>
std::string OptionsHelp(const std::string& program, const std::string& about, Describe describe) {
  Options unused;
  CommandLine line(program, about);
  describe(line, unused);
  return line.Help();
}

}  // namespace cli
