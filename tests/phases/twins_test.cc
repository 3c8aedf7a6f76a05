// The twins in real time, as a person runs them to see what a real port would give: their
// traces in nanoseconds hold every minimum the floor keeps, whatever the machine's load (a
// phase can only come out longer than the floor waited), and carry the run the log tells.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "phases/phases.h"
#include "tests/support/subprocess.h"
#include "tolvik/serial/bus_timing.h"
#include "tolvik/wire/monitor.h"

namespace {

using console_test::Outcome;
using console_test::ReadFile;
using console_test::TempDir;

struct Traced {
  Outcome run;
  std::string vcd;
  wire::BusTrace trace;
};

// The program's options go before a command's name, which takes the words after it as its own.
Traced RunTraced(const char* program, std::vector<std::string> args, const std::string& path) {
  args.insert(args.begin(), {"--trace", path, "--trace-time", "real", "--log"});
  Traced traced{console_test::Run(program, args), ReadFile(path), {}};
  std::istringstream in(traced.vcd);
  EXPECT_EQ(wire::ReadVcd(in, traced.trace), "") << program;
  return traced;
}

// The transactions of the trace, decoded by the board's own monitor from SCL and SDA alone.
std::vector<std::string> Decoded(const wire::BusTrace& trace) {
  std::vector<std::string> lines;
  tolvik::wire::Monitor monitor;
  monitor.SetTransactionObserver(
      [&lines](const tolvik::wire::Transaction& t) { lines.push_back(tolvik::wire::Format(t)); });
  for (const wire::BusChange& change : trace.changes) monitor.BusChanged(change.scl, change.sda);
  return lines;
}

// The log's transaction lines, without their warnings, which the monitor can only tell from
// DTR as well.
std::vector<std::string> Logged(const std::string& err, const std::string& program) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(program + ":")) continue;
    lines.push_back(line.substr(0, line.find("  (warning")));
  }
  return lines;
}

std::vector<std::string> WithoutWarnings(std::vector<std::string> lines) {
  for (std::string& line : lines) line = line.substr(0, line.find("  (warning"));
  return lines;
}

struct Case {
  const char* program;
  const char* name;
  std::vector<std::string> args;
  bool floored;
};

TEST(TwinsInRealTime, TheirTracesHoldEveryMinimumWithTheFloorAndTellTheRun) {
  const std::vector<Case> cases = {
      {TOLVIK_SIM, "tolvik-sim", {"--real-time"}, true},
      {TOLVIK_SIM, "tolvik-sim", {"--real-time", "--skip-unchanged", "--call-us", "3"}, true},
      {TOLVIK_SIM, "tolvik-sim", {"--real-time", "--khz", "50"}, true},
      {TOLVIK_I2C_SIM,
       "tolvik-i2c-sim",
       {"--real-time", "dump", "-y", "-r", "0x00-0x3f", "COM1", "0x20", "b"},
       true},
      {TOLVIK_I2C_SIM,
       "tolvik-i2c-sim",
       {"--real-time", "--exact-calls", "--call-us", "10", "transfer", "-y", "COM1", "w1@0x48",
        "0x44", "r5"},
       true},
      // No floor: only what the trace carries is held, never how long anything took.
      {TOLVIK_SIM, "tolvik-sim", {"--real-time", "--khz", "0"}, false},
      {TOLVIK_I2C_SIM, "tolvik-i2c-sim", {"--real-time", "--khz", "0", "detect", "-y", "COM1"}, false},
      {TOLVIK_SIM, "tolvik-sim", {}, false},
  };
  TempDir dir("twins");
  for (const Case& c : cases) {
    const std::string what = std::string(c.name) + ::testing::PrintToString(c.args);
    const Traced traced = RunTraced(c.program, c.args, dir / "run.vcd");
    ASSERT_TRUE(traced.run.exited) << what;
    EXPECT_EQ(traced.run.exit_code, 0) << what << "\n" << traced.run.err;
    EXPECT_NE(traced.vcd.find("$timescale 1 ns $end"), std::string::npos) << what;
    EXPECT_EQ(WithoutWarnings(Decoded(traced.trace)), Logged(traced.run.err, c.name)) << what;
    if (!c.floored) continue;
    for (const tolvik::serial::BusTiming& minimums :
         {tolvik::serial::kStandardMode,
          *tolvik::serial::TimingForKhz(tolvik::serial::kStandardModeKhz)}) {
      const phases::Report report = phases::Check(phases::FindPhases(traced.trace), minimums);
      EXPECT_TRUE(report.AllHold()) << what << "\n" << phases::Format(report);
      for (const auto& phase : {phases::Phase::kSclHigh, phases::Phase::kSclLow,
                                phases::Phase::kStartHold, phases::Phase::kStopSetup}) {
        EXPECT_GT(report.phases[static_cast<size_t>(phase)].count, 0) << what;
      }
    }
  }
}

// The checker as a person runs it on such a trace.
TEST(TwinsInRealTime, TolvikTimingPassesTheDemonstrationsTrace) {
  TempDir dir("twins");
  const Traced traced = RunTraced(TOLVIK_SIM, {"--real-time"}, dir / "run.vcd");
  ASSERT_EQ(traced.run.exit_code, 0);
  const Outcome check = console_test::Run(TOLVIK_TIMING, {dir / "run.vcd"});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("every phase holds its minimum\n"), std::string::npos) << check.out;
}

}  // namespace
