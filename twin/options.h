// The options the twins take: the board's, --trace, --log and --help, added to a twin's command
// line by the same code, so that each reads them, refuses them and shows them alike (the real
// programs take --trace and --trace-time from here too).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tolvik/sim/options.h"
#include "twin/command_line.h"
#include "twin/timing.h"

namespace twin {

struct Options {
  tolvik::sim::BoardOptions board;
  std::string trace;  // the VCD file; empty for none
  bool log = false;
  bool help = false;
  Timing timing;
};

// --absent, --ain, --pin and --lines, each applied to board as it is read, by the rules of
// tolvik::sim::ApplyOption; each may be repeated.
void AddBoardOptions(CommandLine& line, tolvik::sim::BoardOptions& board);
// The same four on a program's own CLI11 app, one with commands as twin::CommandLine has none,
// applied once the whole command line is read; a refusal is thrown as CLI::ValidationError in
// tolvik::sim::ApplyOption's words.
void AddBoardOptions(CLI::App& app, tolvik::sim::BoardOptions& board);

// --trace FILE (once, and a name) and --log.
void AddRunOptions(CommandLine& line, std::string& trace, bool& log);

// --trace FILE and --trace-time steps|real on a program's own CLI11 app: the trace's name,
// refused when empty, whether its time is real, and whether --trace-time was given at all.
void AddTraceOptions(CLI::App& app, std::string& trace, bool& real, bool& time_given);

// --help.
void AddHelp(CommandLine& line, bool& help);

// A twin's own command line is its name, the opening of its help and describe, which adds every
// option it takes to a command line, each writing into the options given (a twin::Options).

// Reads the words after the program name into options, "" when every one was understood and the
// timing options agree, else what is wrong; on an error the options stay as they were.
template <typename TwinOptions, typename Describe>
std::string ReadOptions(const std::string& program, const std::string& about, Describe describe,
                        std::span<const std::string_view> words, TwinOptions& options) {
  TwinOptions parsed = options;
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
template <typename TwinOptions, typename Describe>
std::string OptionsHelp(const std::string& program, const std::string& about, Describe describe) {
  TwinOptions unused;
  CommandLine line(program, about);
  describe(line, unused);
  return line.Help();
}

}  // namespace twin
