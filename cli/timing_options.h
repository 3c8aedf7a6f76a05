// How fast a program drives the bus: the real programs' --khz, the most the bus's clock may run
// at, which the timing floor in front of the port keeps, and --skip-unchanged; and the twins in
// real time: the floor the real programs run with, calls that take as long as the converter's
// (--converter, --call-us: board options), and a trace stamped with the monotonic clock. Without
// --real-time a twin runs on steps, as fast as the board answers.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <ostream>
#include <string>

#include "cli/command_line.h"
#include "tolvik/serial/bus_timing.h"

namespace cli {

inline constexpr int kDefaultKhz = tolvik::serial::kStandardModeKhz;

// Adds --khz N to a real program's app: 1 to 400, or 0 for no floor at all; given once, default
// 100.
CLI::Option* AddKhz(CLI::App& app, int& khz);

// Adds --skip-unchanged to app. The programs that show their calls make all of them unless
// asked; skip stays false without it.
CLI::Option* AddSkipUnchanged(CLI::App& app, bool& skip);

// What --khz does on a twin, where it needs --real-time: on steps there is no time to act on.
inline constexpr char kKhzHelp[] =
    "with --real-time, the bus clock at most N kHz (0: no\n"
    "floor; up to 400; default 100)";

inline constexpr char kTraceTimeHelp[] =
    "the trace's time: one step per call (steps, the\n"
    "default), or nanoseconds of the monotonic clock (real)";

// --trace-time steps|real: real set for real; else what is wrong with value.
std::string ReadTraceTime(std::string_view value, bool& real);
// "" when --trace-time, given or not, goes with the trace asked for, else why not.
std::string CheckTraceTime(bool time_given, bool tracing);

struct Timing {
  bool real_time = false;                      // --real-time
  int khz = tolvik::serial::kStandardModeKhz;  // --khz, with --real-time; 0: no floor
  bool khz_given = false;
  bool trace_real = false;  // --trace-time real
  bool trace_time_given = false;
  bool skip_unchanged = false;  // --skip-unchanged, or the tool's default
};

// --real-time, --khz N (0 to 400) and --trace-time steps|real, each once.
void AddTimingOptions(CommandLine& line, Timing& timing);
// --real-time alone on a CLI11 app: --khz and --trace-time are on the bus tool's own command line
// for both of its programs, and the twin takes their values and whether they were given there.
void AddTimingOptions(CLI::App& app, Timing& timing);

// --skip-unchanged: the demonstrations make every call unless asked.
void AddSkipUnchanged(CommandLine& line, bool& skip);

// What is wrong with the options together, or "": --khz acts only in real time, --trace-time
// only on a trace.
std::string CheckTiming(const Timing& timing, bool tracing);

}  // namespace cli
