// The twins in real time: the timing floor the real programs run with, calls that take as long
// as a given port's, and a trace stamped with the monotonic clock; and the skipping of calls
// that change nothing. Without --real-time a twin runs on steps, as fast as the board answers.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <ostream>
#include <string>

#include "tolvik/serial/bus_timing.h"
#include "tolvik/serial/clock.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/sim/board.h"
#include "twin/command_line.h"

namespace twin {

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

inline constexpr int64_t kMaxCallMicros = 1'000'000;

struct Timing {
  bool real_time = false;                      // --real-time
  int khz = tolvik::serial::kStandardModeKhz;  // --khz, with --real-time; 0: no floor
  bool khz_given = false;
  int64_t call_us = 0;  // --call-us, with --real-time
  bool call_us_given = false;
  bool trace_real = false;  // --trace-time real
  bool trace_time_given = false;
  bool skip_unchanged = false;  // --skip-unchanged, or the tool's default
};

// --real-time, --khz N (0 to 400), --call-us N (0 to 1000000) and --trace-time steps|real, each
// once.
void AddTimingOptions(CommandLine& line, Timing& timing);
// The same on a CLI11 app but --khz and --trace-time, which the bus tool's own command line has
// for both of its programs: the twin takes their values and whether they were given from there.
void AddTimingOptions(CLI::App& app, Timing& timing);

// --skip-unchanged: the demonstrations make every call unless asked.
void AddSkipUnchanged(CommandLine& line, bool& skip);

// What is wrong with the options together, or "": --khz and --call-us act only in real time,
// --trace-time only on a trace.
std::string CheckTiming(const Timing& timing, bool tracing);

// Sets the board's calls to take their time, waited out on call_clock, and returns the stack
// to put in front of the port the twin opens on it.
tolvik::serial::PortStack Prepare(
    const Timing& timing, tolvik::sim::Board& board,
    tolvik::serial::Clock& call_clock = tolvik::serial::SystemClock());

// Starts the board's trace on out, in steps or in real time.
void StartTrace(const Timing& timing, tolvik::sim::Board& board, std::ostream& out);

}  // namespace twin
