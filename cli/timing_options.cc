/*
 * Parses and checks the timing options --khz, --trace-time, --real-time and --skip-unchanged,
 * registered either on a twin's CommandLine or on a real program's CLI11 app. The CommandLine
 * handlers fill a Timing and mark which values were given. CheckTiming runs after the whole line
 * is read, so it sees every option together. Problems come back as text, and "" means accepted.
 */
#include "cli/timing_options.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "cli/words.h"
#include "tolvik/serial/clock.h"

namespace cli {

namespace {

constexpr char kSkipUnchangedHelp[] =
    "leave out the line calls that would set a line to the\n"
    "level it already has (the SDA test is always made)";
constexpr char kRealTimeHelp[] =
    "run in real time: the timing floor at --khz in front of\n"
    "the port, as the real programs run, each call taking\n"
    "the converter's time (--converter, --call-us)";

// Digits only, from 0 to max.
std::optional<int64_t> Count(std::string_view text, int64_t max) {
  // The digit test refuses signs and spaces, so "-1" and "+5" fail. Ten digits at most keep any
  // value inside int64_t, so from_chars cannot overflow below.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != text.npos) {
    return std::nullopt;
  }
  int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  // For example, "500" is read as 500, exceeds max, and is refused.
  if (value > max) return std::nullopt;
  return value;
}

std::string TakeKhz(std::string_view value, Timing& timing) {
  const std::optional<int64_t> khz = Count(value, tolvik::serial::kFastModeKhz);
  if (!khz) return "--khz: expected 0 to 400, got " + cli::Quoted(value);
  timing.khz = static_cast<int>(*khz);
  // Any explicit value counts as given, even the default, so "--khz 100" still needs --real-time.
  timing.khz_given = true;
  return "";
}

std::string TakeTraceTime(std::string_view value, Timing& timing) {
  if (std::string error = ReadTraceTime(value, timing.trace_real); !error.empty()) return error;
  // Only a value that ReadTraceTime accepted marks --trace-time as given.
  timing.trace_time_given = true;
  return "";
}

// "" for a whole number from 0 to 400, else what is wrong, in the words of --port's refusals.
std::string KhzProblem(const std::string& value) {
  // Three characters at most means stoi never sees a sign or an overflow, so "1000" and "0400" are
  // refused without conversion.
  const bool digits = !value.empty() && value.size() <= 3 &&
                      value.find_first_not_of("0123456789") == std::string::npos;
  if (digits && std::stoi(value) <= tolvik::serial::kFastModeKhz) return "";
  return "expected 0 to 400, got " + cli::Quoted(value);
}

}  // namespace

CLI::Option* AddKhz(CLI::App& app, int& khz) {
  // CLI11 leaves the variable alone when the option is absent, so the default is stored first.
  khz = kDefaultKhz;
  return app
      .add_option("--khz", khz,
                  "the bus clock at most N kHz: the least times of standard\n"
                  "mode up to 100, of fast mode up to 400, waited out before\n"
                  "each line call that needs them; 0: no waits, as fast as\n"
                  "the port's calls (default 100)")
      ->type_name("N")
      ->check(KhzProblem)
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

CLI::Option* AddSkipUnchanged(CLI::App& app, bool& skip) {
  // Reset so that an absent flag leaves every call made.
  skip = false;
  return app.add_flag("--skip-unchanged", skip, kSkipUnchangedHelp);
}

std::string CheckTraceTime(bool time_given, bool tracing) {
  // Giving --trace-time at all without a trace is refused, even the default "steps".
  return time_given && !tracing ? "--trace-time needs --trace" : "";
}

std::string ReadTraceTime(std::string_view value, bool& real) {
  if (value != "steps" && value != "real") {
    return "--trace-time: expected steps or real, got " + cli::Quoted(value);
  }
  // real is written only after the word is accepted.
  real = value == "real";
  return "";
}

void AddTimingOptions(CommandLine& line, Timing& timing) {
  line.AddFlag("--real-time", kRealTimeHelp, timing.real_time);
  line.AddValue("--khz", "N", kKhzHelp, CommandLine::Times::kOnce,
                [&timing](std::string_view value) { return TakeKhz(value, timing); });
  line.AddValue("--trace-time", "steps|real", kTraceTimeHelp, CommandLine::Times::kOnce,
                [&timing](std::string_view value) { return TakeTraceTime(value, timing); });
}

void AddTimingOptions(CLI::App& app, Timing& timing) {
  // The CLI11 form adds --real-time only. --khz and --trace-time come from the bus tool's own
  // options and are copied in by ReadTwinCommandLine.
  app.add_flag("--real-time", timing.real_time, kRealTimeHelp);
}

void AddSkipUnchanged(CommandLine& line, bool& skip) {
  line.AddFlag("--skip-unchanged", kSkipUnchangedHelp, skip);
}

std::string CheckTiming(const Timing& timing, bool tracing) {
  // This is checked before the trace time, so when both are wrong the --khz problem is reported.
  if (timing.khz_given && !timing.real_time) return "--khz needs --real-time";
  return CheckTraceTime(timing.trace_time_given, tracing);
}

}  // namespace cli
