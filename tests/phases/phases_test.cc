// The timing checker: each phase found in a trace, held against its minimum; and the floor's
// runs on the board as the checker reads their real-time traces.
#include "phases/phases.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "demo/transactions.h"
#include "tests/phases/hand_made.h"
#include "tests/support/timeline.h"
#include "tolvik/bus/master.h"
#include "tolvik/serial/bus_timing.h"
#include "tolvik/serial/clock.h"
#include "tolvik/serial/timing_floor.h"
#include "tolvik/sim/board.h"

namespace {

using phases::Phase;

phases::Report CheckText(const std::string& vcd, const tolvik::serial::BusTiming& minimums) {
  std::istringstream in(vcd);
  wire::BusTrace trace;
  const std::string error = wire::ReadVcd(in, trace);
  EXPECT_EQ(error, "");
  return phases::Check(phases::FindPhases(trace), minimums);
}

// Where the picoseconds of each short phase of the hand-made trace begin, and how long it is.
struct Short {
  Phase phase;
  int64_t begin;
  int64_t length;
};

TEST(Checker, FindsEachPhaseOfAHandMadeTraceAndTheOneTooShortOfEachKind) {
  struct Count {
    Phase phase;
    int found;
    int64_t shortest;  // ns
  };
  const Count counts[] = {
      {Phase::kSclHigh, 4, 3900},    {Phase::kSclLow, 5, 4300},    {Phase::kStartHold, 3, 3900},
      {Phase::kStartSetup, 2, 4600}, {Phase::kStopSetup, 2, 3900}, {Phase::kBusFree, 1, 4600},
      {Phase::kDataSetup, 3, 200},
  };
  const Short shorts[] = {
      {Phase::kSclHigh, 44200, 3900},   {Phase::kSclLow, 39900, 4300},
      {Phase::kStartHold, 36000, 3900}, {Phase::kStartSetup, 52800, 4600},
      {Phase::kStopSetup, 66100, 3900}, {Phase::kBusFree, 31400, 4600},
      {Phase::kDataSetup, 44000, 200},
  };
  // The same trace in nanoseconds and in units of 100 ps.
  for (const std::string& vcd :
       {timing_test::HandMade("1 ns", 1), timing_test::HandMade("100ps", 10)}) {
    const phases::Report report = CheckText(vcd, tolvik::serial::kStandardMode);
    EXPECT_FALSE(report.AllHold());
    for (const Count& c : counts) {
      const phases::PhaseReport& kind = report.phases[static_cast<size_t>(c.phase)];
      EXPECT_EQ(kind.count, c.found) << phases::Name(c.phase);
      EXPECT_EQ(kind.shortest, c.shortest * 1000) << phases::Name(c.phase);
    }
    for (const Short& s : shorts) {
      const phases::PhaseReport& kind = report.phases[static_cast<size_t>(s.phase)];
      ASSERT_EQ(kind.short_ones.size(), 1u) << phases::Name(s.phase);
      EXPECT_EQ(kind.short_ones[0].begin, s.begin * 1000) << phases::Name(s.phase);
      EXPECT_EQ(kind.short_ones[0].length, s.length * 1000) << phases::Name(s.phase);
    }
  }
  // Against fast mode's minimums every one of them holds.
  EXPECT_TRUE(CheckText(timing_test::HandMade("1 ns", 1), tolvik::serial::kFastMode).AllHold());
}

TEST(Checker, FormatsATableAndEachShortPhase) {
  const std::string text =
      phases::Format(CheckText(timing_test::HandMade("1 ns", 1), tolvik::serial::kStandardMode));
  for (const char* line : {
           "phase         minimum   found  shortest             at  short\n"
           "SCL high         4000       4      3900          44200      1\n",
           "bus free         4700       1      4600          31400      1\n",
           "data set-up       250       3       200          44000      1\n",
           "too short: SCL high of 3900 ns at 44200 ns\n",
           "too short: START set-up of 4600 ns at 52800 ns\n",
           "too short: data set-up of 200 ns at 44000 ns\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
  }
  // A long list is cut short with the count of the rest.
  phases::Report many;
  many.minimums = tolvik::serial::kStandardMode;
  for (int i = 0; i < 13; ++i)
    many.phases[0].short_ones.push_back({Phase::kSclHigh, i * 1000, 1000});
  many.phases[0].count = 13;
  const std::string cut = phases::Format(many, 10);
  EXPECT_NE(cut.find("too short: SCL high of 1 ns at 9 ns\n  and 3 more SCL high too short\n"),
            std::string::npos)
      << cut;
  EXPECT_EQ(cut.find("at 10 ns"), std::string::npos) << cut;
}

TEST(Checker, RefusesATraceItCannotRead) {
  const std::string header =
      "$timescale 1 ns $end\n$var wire 1 ! SCL $end\n$var wire 1 \" SDA $end\n"
      "$enddefinitions $end\n";
  const struct {
    std::string vcd;
    const char* says;
  } cases[] = {
      {"", "no $enddefinitions"},
      {"$timescale 1 ns $end\n$var wire 1 ! SCL $end\n$enddefinitions $end\n#0\n1!\n",
       "no 1-bit signals named SCL and SDA"},
      {"$var wire 1 ! SCL $end\n$var wire 1 \" SDA $end\n$enddefinitions $end\n#0\n",
       "no $timescale"},
      {"$timescale 3 ns $end\n$var wire 1 ! SCL $end\n$var wire 1 \" SDA $end\n"
       "$enddefinitions $end\n",
       "a time unit that is not"},
      {header + "#0\n1!\n1\"\n#5\n0!\n#4\n1!\n", "time goes back at #4"},
      {header + "#0\n1!\n1\"\n#5\nx!\n", "neither 0 nor 1"},
      {header + "#0\n1!\n#5\n0\"\n", "no levels of SCL and SDA"},
      {header + "1!\n", "a value before the first time"},
      {header + "#0\n1!\n1\"\n#5x\n", "not a time: #5x"},
      {header + "#0\n1!\n1\"\nhello\n", "not a value or time: hello"},
      {"$timescale 1 ns\n", "the header ends inside $timescale"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.vcd);
    wire::BusTrace trace;
    const std::string error = wire::ReadVcd(in, trace);
    EXPECT_NE(error.find(c.says), std::string::npos) << c.vcd << "\ngave: " << error;
  }
}

// What another writer puts in a dump, which the checker passes over: other signals, vectors,
// comments, scopes, and SCL and SDA set to what they already are.
TEST(Checker, ReadsPastWhatIsNotSclOrSda) {
  const std::string vcd =
      "$date today $end\n$version x $end\n$timescale 1us $end\n$scope module top $end\n"
      "$var wire 8 # DATA $end\n$var wire 1 a SCL $end\n$scope module inner $end\n"
      "$var wire 1 b SDA $end\n$upscope $end\n$upscope $end\n$enddefinitions $end\n"
      "$comment the start $end\n#0\n$dumpvars\nb00000000 #\n1a\n1b\n$end\n"
      "#10\n0b\nb1 #\n#14\n1b\n0a\n#20\n1a\n#20\n0a\n#30\n";
  std::istringstream in(vcd);
  wire::BusTrace trace;
  ASSERT_EQ(wire::ReadVcd(in, trace), "");
  EXPECT_EQ(trace.end, 30'000'000);
  // SCL first at one time: the SDA rise at 14 us is under the low clock, so no STOP. A time
  // given twice keeps the changes of both, a pulse of no length.
  std::vector<std::string> changes;
  for (const wire::BusChange& c : trace.changes) {
    changes.push_back(std::to_string(c.time / 1'000'000) + (c.scl ? "H" : "L") +
                      (c.sda ? "H" : "L"));
  }
  EXPECT_EQ(changes, (std::vector<std::string>{"10HL", "14LL", "14LH", "20HH", "20LH"}));
  const phases::Report report =
      phases::Check(phases::FindPhases(trace), tolvik::serial::kStandardMode);
  EXPECT_EQ(report.phases[static_cast<size_t>(Phase::kStopSetup)].count, 0);
  EXPECT_EQ(report.phases[static_cast<size_t>(Phase::kStartHold)].count, 1);
  EXPECT_EQ(report.phases[static_cast<size_t>(Phase::kSclHigh)].count, 1);
  EXPECT_EQ(report.phases[static_cast<size_t>(Phase::kSclHigh)].shortest, 0);
}

// Everything the bus code does: all 256 values written and read back, the converter's writes
// and reads, a repeated START, an address nobody answers.
void Workload(tolvik::bus::Master& master, int step) {
  std::array<uint8_t, demo::kReadBufferSlots> slots{};
  for (int v = 0; v < 256; v += step) {
    demo::WriteDevice(master, 0x20, 0, static_cast<uint8_t>(v));
    demo::ReadDevice(master, 0x20, 1, slots);
    demo::WriteDevice(master, 0x48, 0x40, static_cast<uint8_t>(v));
    demo::ReadDevice(master, 0x48, 3, slots);
  }
  master.I2CStart();
  master.WriteByte(0x90);
  master.RepeatedStart();
  master.WriteByte(0x91);
  master.ReadByte();
  master.MasterNack();
  master.I2CStop();
  demo::WriteDevice(master, 0x4A, 0, 0);
}

// The board's trace in real time, of a run through the floor (or not) on a clock.
phases::Report Traced(tolvik::serial::Clock& clock,
                      const std::optional<tolvik::serial::BusTiming>& floor, int step,
                      const tolvik::serial::BusTiming& minimums, int64_t call_time = 0) {
  tolvik::sim::Board board;
  std::ostringstream out;
  board.StartTrace(out, clock);
  board.SetCallTime(call_time, clock);
  std::optional<tolvik::serial::TimingFloor> floored;
  tolvik::serial::Port* port = &board.adapter();
  if (floor) port = &floored.emplace(board.adapter(), *floor, clock);
  tolvik::bus::Master master(*port);
  Workload(master, step);
  EXPECT_TRUE(board.monitor().violations().empty());
  return CheckText(out.str(), minimums);
}

void ExpectEveryKindFound(const phases::Report& report) {
  for (int i = 0; i < phases::kPhases; ++i) {
    EXPECT_GT(report.phases[static_cast<size_t>(i)].count, 0)
        << phases::Name(static_cast<Phase>(i));
  }
}

// On a clock that moves only when the floor waits and a call takes its 10 ns: what is left of
// each phase is the floor's waits alone, and the call that ends it.
TEST(Checker, ARunThroughTheFloorHasNoPhaseBelowItsMinimum) {
  for (const int khz : {100, 50}) {
    testing_support::Timeline timeline;
    testing_support::FakeClock clock(timeline);
    const tolvik::serial::BusTiming floor = *tolvik::serial::TimingForKhz(khz);
    for (const tolvik::serial::BusTiming& minimums : {tolvik::serial::kStandardMode, floor}) {
      const phases::Report report = Traced(clock, floor, 1, minimums, 10);
      EXPECT_TRUE(report.AllHold()) << khz << " kHz\n" << phases::Format(report);
      ExpectEveryKindFound(report);
    }
  }
  testing_support::Timeline timeline;
  testing_support::FakeClock clock(timeline);
  const phases::Report fast =
      Traced(clock, tolvik::serial::TimingForKhz(400), 1, tolvik::serial::kFastMode, 10);
  EXPECT_TRUE(fast.AllHold()) << phases::Format(fast);
  EXPECT_FALSE(
      Traced(clock, tolvik::serial::TimingForKhz(400), 1, tolvik::serial::kStandardMode, 10)
          .AllHold());
}

TEST(Checker, ARunWithoutTheFloorAtCallsOfNoTimeIsShortInEveryPhase) {
  testing_support::Timeline timeline;
  testing_support::FakeClock clock(timeline);
  const phases::Report report = Traced(clock, std::nullopt, 1, tolvik::serial::kStandardMode);
  ExpectEveryKindFound(report);
  for (int i = 0; i < phases::kPhases; ++i) {
    const phases::PhaseReport& kind = report.phases[static_cast<size_t>(i)];
    EXPECT_FALSE(kind.short_ones.empty()) << phases::Name(static_cast<Phase>(i));
    // Each call a nanosecond after the last: no phase spans more than a byte's calls.
    EXPECT_LT(kind.shortest, 10'000) << phases::Name(static_cast<Phase>(i));
  }
}

// On the monotonic clock, however loaded the machine: a phase can only come out longer than
// the floor waited, never shorter.
TEST(Checker, ARunThroughTheFloorOnTheMonotonicClockHoldsEveryMinimum) {
  const phases::Report report =
      Traced(tolvik::serial::SystemClock(), tolvik::serial::TimingForKhz(100), 4,
             tolvik::serial::kStandardMode);
  EXPECT_TRUE(report.AllHold()) << phases::Format(report);
  ExpectEveryKindFound(report);
}

}  // namespace
