#include "twin/timing.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "cli/words.h"
#include "tolvik/serial/clock.h"

namespace twin {

namespace {

constexpr char kRealTimeHelp[] =
    "run in real time: the timing floor at --khz in front of\n"
    "the port, as the real programs run, each call taking\n"
    "--call-us";
constexpr char kCallHelp[] =
    "with --real-time, each line call takes N us, as on a\n"
    "slower port (0 to 1000000; default 0)";

// Digits only, from 0 to max.
std::optional<int64_t> Count(std::string_view text, int64_t max) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != text.npos) {
    return std::nullopt;
  }
  int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > max) return std::nullopt;
  return value;
}

std::string TakeKhz(std::string_view value, Timing& timing) {
  const std::optional<int64_t> khz = Count(value, tolvik::serial::kFastModeKhz);
  if (!khz) return "--khz: expected 0 to 400, got " + cli::Quoted(value);
  timing.khz = static_cast<int>(*khz);
  timing.khz_given = true;
  return "";
}

std::string TakeCall(std::string_view value, Timing& timing) {
  const std::optional<int64_t> us = Count(value, kMaxCallMicros);
  if (!us) return "--call-us: expected 0 to 1000000, got " + cli::Quoted(value);
  timing.call_us = *us;
  timing.call_us_given = true;
  return "";
}

std::string TakeTraceTime(std::string_view value, Timing& timing) {
  if (std::string error = ReadTraceTime(value, timing.trace_real); !error.empty()) return error;
  timing.trace_time_given = true;
  return "";
}

}  // namespace

std::string CheckTraceTime(bool time_given, bool tracing) {
  return time_given && !tracing ? "--trace-time needs --trace" : "";
}

std::string ReadTraceTime(std::string_view value, bool& real) {
  if (value != "steps" && value != "real") {
    return "--trace-time: expected steps or real, got " + cli::Quoted(value);
  }
  real = value == "real";
  return "";
}

void AddTimingOptions(CommandLine& line, Timing& timing) {
  line.AddFlag("--real-time", kRealTimeHelp, timing.real_time);
  line.AddValue("--khz", "N", kKhzHelp, CommandLine::Times::kOnce,
                [&timing](std::string_view value) { return TakeKhz(value, timing); });
  line.AddValue("--call-us", "N", kCallHelp, CommandLine::Times::kOnce,
                [&timing](std::string_view value) { return TakeCall(value, timing); });
  line.AddValue("--trace-time", "steps|real", kTraceTimeHelp, CommandLine::Times::kOnce,
                [&timing](std::string_view value) { return TakeTraceTime(value, timing); });
}

void AddTimingOptions(CLI::App& app, Timing& timing) {
  app.add_flag("--real-time", timing.real_time, kRealTimeHelp);
  auto refuse = [](const std::string& error) {
    if (!error.empty()) throw CLI::ValidationError(error);
  };
  app.add_option_function<std::string>(
         "--call-us",
         [&timing, refuse](const std::string& value) { refuse(TakeCall(value, timing)); },
         kCallHelp)
      ->type_name("N")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

void AddSkipUnchanged(CommandLine& line, bool& skip) {
  line.AddFlag("--skip-unchanged",
               "leave out the line calls that would set a line to the\n"
               "level it already has (the SDA test is always made)",
               skip);
}

std::string CheckTiming(const Timing& timing, bool tracing) {
  if (timing.khz_given && !timing.real_time) return "--khz needs --real-time";
  if (timing.call_us_given && !timing.real_time) return "--call-us needs --real-time";
  return CheckTraceTime(timing.trace_time_given, tracing);
}

tolvik::serial::PortStack Prepare(const Timing& timing, tolvik::sim::Board& board,
                                  tolvik::serial::Clock& call_clock) {
  board.SetCallTime(timing.real_time ? timing.call_us * 1000 : 0, call_clock);
  return tolvik::serial::StackFor(timing.real_time ? timing.khz : 0, timing.skip_unchanged);
}

void StartTrace(const Timing& timing, tolvik::sim::Board& board, std::ostream& out) {
  if (timing.trace_real) {
    board.StartTrace(out, tolvik::serial::SystemClock());
  } else {
    board.StartTrace(out);
  }
}

}  // namespace twin
