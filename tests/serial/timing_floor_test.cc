// The timing floor: which waits come before which call, that it never adds or removes one, and
// that no phase it keeps comes out short.
#include "tolvik/serial/timing_floor.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "demo/transactions.h"
#include "phases/phases.h"
#include "tests/support/counting_port.h"
#include "tests/support/recording_port.h"
#include "tests/support/timeline.h"
#include "tolvik/bus/master.h"
#include "tolvik/serial/bus_timing.h"
#include "tolvik/serial/skip_unchanged.h"
#include "tolvik/sim/board.h"
#include "wire/vcd_reader.h"

namespace {

using testing_support::CallsOf;
using testing_support::FakeClock;
using testing_support::Timeline;
using testing_support::TimelinePort;

// Every minimum different, so that each wait names the phase it kept.
constexpr tolvik::serial::BusTiming kTiming{
    .scl_high = 40,
    .scl_low = 47,
    .start_hold = 41,
    .start_setup = 48,
    .stop_setup = 42,
    .bus_free = 49,
    .data_setup = 3,
};

// Plays "B1", "B0", "D1", "D0", "M" on the floor, "+N" on the clock alone (time passing
// between calls, as program code takes it) and "~N" on the timed port: each call from then on
// takes N.
void Play(const std::string& script, tolvik::serial::Port& port, Timeline& timeline,
          TimelinePort* timed = nullptr) {
  std::istringstream words(script);
  std::string word;
  while (words >> word) {
    if (word[0] == '+') {
      timeline.now += std::stoll(word.substr(1));
    } else if (word[0] == '~') {
      timed->set_call_time(std::stoll(word.substr(1)));
    } else if (word == "M") {
      port.ModemStatus();
    } else if (word[0] == 'B') {
      port.SetBreak(word[1] == '1');
    } else {
      port.SetDtr(word[1] == '1');
    }
  }
}

TEST(TimingFloor, WaitsBeforeTheCallThatEndsAPhaseUntilItHasLastedItsMinimum) {
  struct Case {
    const char* what;
    bool idle_first;  // both lines set high, then a long pause: a bus that has been idle
    int64_t call_time;
    const char* script;
    const char* timeline;
  };
  const Case cases[] = {
      {"a START on a long idle bus waits only for its hold", true, 0, "D0 B0", "D0 w41 B0"},
      {"SCL low, then high", true, 0, "D0 B0 B1 B0", "D0 w41 B0 w47 B1 w40 B0"},
      {"data changes under the low clock at once, and sets up before SCL rises", true, 0,
       "D0 B0 +46 D1 D0 D1 B1", "D0 w41 B0 D1 D0 D1 w3 B1"},
      {"a STOP sets up under the high clock", true, 0, "D0 B0 B1 D1", "D0 w41 B0 w47 B1 w42 D1"},
      {"the bus is free between a STOP and the next START", true, 0, "D0 B0 B1 D1 D0",
       "D0 w41 B0 w47 B1 w42 D1 w49 D0"},
      {"a repeated START sets up, then holds", true, 0, "D0 B0 D1 B1 D0 B0",
       "D0 w41 B0 D1 w47 B1 w48 D0 w41 B0"},
      {"time spent between calls counts towards the phase", true, 0, "D0 B0 +20 B1 +35 B0",
       "D0 w41 B0 w27 B1 w5 B0"},
      {"a call that changes nothing begins no phase and waits for nothing", true, 0,
       "D0 B0 +30 B0 D0 B1 B1", "D0 w41 B0 B0 D0 w17 B1 B1"},
      {"the status read ends no phase", true, 0, "D0 B0 B1 M M B0", "D0 w41 B0 w47 B1 M M w40 B0"},
      // Until the floor has timed its settling calls it starts no call early: calls of 5 leave
      // every wait as long as with calls of no time, but for the status read's 5 inside the
      // high clock.
      {"the time of a call counts only where it falls inside the phase", true, 5, "D0 B0 B1 M B0",
       "D0 w41 B0 w47 B1 M w35 B0"},
      {"a slow call inside the phase leaves nothing to wait for", true, 50, "D0 B0 B1 M B0",
       "D0 w41 B0 w47 B1 M B0"},
      // The port's levels are unknown until the floor has passed a call of each line.
      {"the first call of a line has no phase of that line to wait for", false, 0,
       "D0 B1 B0 D1 B1 D0", "D0 w3 B1 w40 B0 D1 w47 B1 w48 D0"},
      {"SDA released under the high clock from unknown may be a STOP", false, 0, "B1 D1 D0",
       "B1 w42 D1 w49 D0"},
  };
  for (const Case& c : cases) {
    Timeline timeline;
    TimelinePort port(timeline, c.call_time);
    FakeClock clock(timeline);
    tolvik::serial::TimingFloor floor(port, kTiming, clock);
    if (c.idle_first) {
      Play("B1 D1 +1000", floor, timeline);
      timeline.events.clear();
    }
    Play(c.script, floor, timeline);
    EXPECT_EQ(timeline.events, c.timeline) << c.what;
  }
}

// A clock half that ran long lets the next one be as short as the period leaves it, down to the
// mode's own minimum; a high half with a START or a STOP in it is no clock half and lets nothing.
TEST(TimingFloor, AHalfThatRanLongLetsTheNextMakeUpThePeriod) {
  tolvik::serial::BusTiming timing = kTiming;
  timing.scl_high_least = 30;
  timing.scl_low_least = 35;
  timing.period = 87;
  struct Case {
    const char* what;
    const char* script;
    const char* timeline;
  };
  const Case cases[] = {
      {"a long high half: the low half takes what the period needs, no less than its least",
       "D0 B0 B1 +60 B0 B1", "D0 w41 B0 w47 B1 B0 w35 B1"},
      {"a long low half: the high half after it as short as its least", "D0 B0 B1 B0 +70 B1 B0",
       "D0 w41 B0 w47 B1 w40 B0 B1 w30 B0"},
      {"halves as the floor makes them keep their usual lengths", "D0 B0 B1 B0 B1 B0",
       "D0 w41 B0 w47 B1 w40 B0 w47 B1 w40 B0"},
      {"a STOP and a START under the high clock: the low half after them in full",
       "D0 B0 B1 +60 D1 D0 B0 B1", "D0 w41 B0 w47 B1 D1 w49 D0 w41 B0 w47 B1"},
  };
  for (const Case& c : cases) {
    Timeline timeline;
    TimelinePort port(timeline, 0);
    FakeClock clock(timeline);
    tolvik::serial::TimingFloor floor(port, timing, clock);
    Play("B1 D1 +1000", floor, timeline);
    timeline.events.clear();
    Play(c.script, floor, timeline);
    EXPECT_EQ(timeline.events, c.timeline) << c.what;
  }
}

// Once settled, the floor starts the call that ends a phase early by the shortest line call it
// has timed: the phase, from the return of the call that began it to the return of this one,
// then lasts its minimum when this call is as quick as that, and longer when it is slower.
TEST(TimingFloor, StartsTheEndingCallEarlyByTheShortestLineCallOnceSettled) {
  constexpr int kSettled = tolvik::serial::TimingFloor::kSettlingCalls;
  struct Case {
    const char* what;
    int settling_calls;  // on an idle bus before the script, each taking settling_time
    int64_t settling_time;
    const char* script;
    const char* timeline;
  };
  const Case cases[] = {
      {"calls of 5: each wait 5 shorter", kSettled, 5, "D0 B0 B1 B0", "D0 w36 B0 w42 B1 w35 B0"},
      // The call of 4 sets nothing new on the line, and is a line call all the same.
      {"the shortest call seen, neither the first nor the last", kSettled, 9,
       "~4 B1 ~7 D0 B0 B1 B0", "B1 D0 w37 B0 w43 B1 w36 B0"},
      {"a slower call waits as long as the quickest would, so its phase only comes out longer",
       kSettled, 5, "~12 D0 B0 B1 B0", "D0 w36 B0 w42 B1 w35 B0"},
      {"the status read is not timed", kSettled, 9, "~1 M M ~9 D0 B0 B1", "M M D0 w32 B0 w38 B1"},
      {"calls about as long as a phase leave little or nothing to wait for", kSettled, 45,
       "D0 B0 B1 B0", "D0 B0 w2 B1 B0"},
      {"settled by the call that ends the START hold: that wait in full, the next one early",
       kSettled - 2, 5, "D0 B0 B1", "D0 w41 B0 w42 B1"},
      {"on a fresh floor no call is started early", 0, 0, "~5 B1 D0 B0", "B1 w48 D0 w41 B0"},
  };
  for (const Case& c : cases) {
    Timeline timeline;
    TimelinePort port(timeline, c.settling_time);
    FakeClock clock(timeline);
    tolvik::serial::TimingFloor floor(port, kTiming, clock);
    if (c.settling_calls > 0) {
      std::string idle = "B1 D1";
      for (int i = 2; i < c.settling_calls; ++i) idle += " B1";
      Play(idle + " +1000", floor, timeline);
      timeline.events.clear();
    }
    Play(c.script, floor, timeline, &port);
    EXPECT_EQ(timeline.events, c.timeline) << c.what;
  }
}

// What the bus code does, from the first call on a fresh port.
const std::vector<std::pair<const char*, std::function<void(tolvik::bus::Master&)>>>& Sequences() {
  static const std::vector<std::pair<const char*, std::function<void(tolvik::bus::Master&)>>> kAll =
      {
          {"expander write", [](tolvik::bus::Master& m) { demo::WriteDevice(m, 0x20, 0, 0xA5); }},
          {"converter write",
           [](tolvik::bus::Master& m) { demo::WriteDevice(m, 0x48, 0x40, 0x7F); }},
          {"one byte read",
           [](tolvik::bus::Master& m) {
             std::array<uint8_t, demo::kReadBufferSlots> slots{};
             demo::ReadDevice(m, 0x20, 1, slots);
           }},
          {"a buffer read",
           [](tolvik::bus::Master& m) {
             std::array<uint8_t, demo::kReadBufferSlots> slots{};
             demo::ReadDevice(m, 0x48, 5, slots);
           }},
          {"repeated START",
           [](tolvik::bus::Master& m) {
             m.I2CStart();
             m.WriteByte(0x90);
             m.RepeatedStart();
             m.WriteByte(0x91);
             m.ReadByte();
             m.MasterNack();
             m.I2CStop();
           }},
          {"the line tests",
           [](tolvik::bus::Master& m) {
             for (uint8_t code = 0; code < 8; ++code) m.LineControl(code);
           }},
      };
  return kAll;
}

TEST(TimingFloor, NeverAddsRemovesOrReordersACall) {
  const struct {
    const char* name;
    tolvik::serial::BusTiming timing;
  } timings[] = {
      {"distinct minimums", kTiming},
      {"1 kHz", *tolvik::serial::TimingForKhz(1)},
      {"100 kHz", *tolvik::serial::TimingForKhz(100)},
      {"400 kHz", *tolvik::serial::TimingForKhz(400)},
  };
  for (const auto& [what, sequence] : Sequences()) {
    testing_support::RecordingPort bare;
    tolvik::bus::Master direct(bare);
    sequence(direct);
    for (const auto& t : timings) {
      for (const int64_t call_time : {0, 3, 7000}) {
        Timeline timeline;
        TimelinePort port(timeline, call_time);
        FakeClock clock(timeline);
        tolvik::serial::TimingFloor floor(port, t.timing, clock);
        tolvik::bus::Master master(floor);
        sequence(master);
        EXPECT_EQ(CallsOf(timeline.events), bare.calls)
            << what << ", " << t.name << ", calls of " << call_time;
        if (call_time == 0 && std::string(what) != "the line tests") {
          EXPECT_NE(timeline.events, bare.calls) << what << ": no wait at all";
        }
      }
    }
  }
}

TEST(TimingFloor, PassesOnTheStatusWordAndTheFailure) {
  struct FailedPort final : tolvik::serial::Port {
    void SetBreak(bool) override {}
    void SetDtr(bool) override {}
    std::optional<uint8_t> ModemStatus() override { return 0x30; }
    int failure() const override { return 5; }
  } failed;
  tolvik::serial::TimingFloor floor(failed, kTiming);
  EXPECT_EQ(floor.ModemStatus(), std::optional<uint8_t>(0x30));
  EXPECT_EQ(floor.failure(), 5);
}

// On the board, a run behind the floor is the run without it: the same calls by kind, and the
// same transactions, byte for byte.
TEST(TimingFloor, TheBoardSeesTheSameRunBehindIt) {
  tolvik::sim::Board plain_board;
  testing_support::CountingPort plain(plain_board.adapter());
  tolvik::sim::Board floored_board;
  Timeline timeline;
  FakeClock clock(timeline);
  tolvik::serial::TimingFloor floor(floored_board.adapter(), *tolvik::serial::TimingForKhz(100),
                                    clock);
  testing_support::CountingPort floored(floor);
  tolvik::bus::Master a(plain);
  tolvik::bus::Master b(floored);
  for (const auto& [what, sequence] : Sequences()) {
    sequence(a);
    sequence(b);
  }
  EXPECT_EQ(floored.counts(), plain.counts());
  EXPECT_EQ(floored_board.monitor().calls(), plain_board.monitor().calls());
  EXPECT_EQ(floored_board.monitor().transactions(), plain_board.monitor().transactions());
  EXPECT_FALSE(timeline.events.empty());  // the clock was waited on
}

// The board behind calls that take their times in turn, the quickest first and slower ones
// among them, each line moving as its call returns: every phase the checker finds in the
// board's trace lasts its minimum at least, and exactly where a wait was ended by a call as
// quick as the quickest.
TEST(TimingFloor, NoPhaseOnTheBoardFallsShortWithCallsSlowerThanTheShortest) {
  using phases::Phase;
  struct Case {
    const char* what;
    tolvik::serial::BusTiming timing;
    bool skip;
    std::vector<int64_t> call_times;
    std::vector<Phase> exact;  // whose shortest is the minimum itself
  };
  const tolvik::serial::BusTiming k100 = *tolvik::serial::TimingForKhz(100);
  const Case cases[] = {
      {"distinct minimums, calls of 3 and slower",
       kTiming,
       false,
       {3, 3, 9, 3, 4, 3, 20, 3, 5},
       {Phase::kSclHigh, Phase::kSclLow}},
      {"100 kHz, calls of 1 us and now and then slower",
       k100,
       false,
       {1000, 1000, 1000, 1700, 1000, 1001, 8000},
       {Phase::kSclHigh, Phase::kSclLow}},
      {"100 kHz, calls of 3 us and a little slower, those that change nothing skipped",
       k100,
       true,
       {3000, 3000, 3200, 3000, 3010},
       {Phase::kSclHigh, Phase::kSclLow}},
      // Without the skip, no low half has fewer than two calls in it, longer than its minimum.
      {"100 kHz, calls of 3 us and a little slower", k100, false, {3000, 3100}, {Phase::kSclHigh}},
      {"400 kHz, calls of 200 ns and slower",
       *tolvik::serial::TimingForKhz(400),
       false,
       {200, 200, 900, 200, 250, 200, 1300},
       {Phase::kSclHigh, Phase::kSclLow}},
  };
  for (const Case& c : cases) {
    tolvik::sim::Board board;
    Timeline timeline;
    FakeClock clock(timeline);
    std::ostringstream vcd;
    board.StartTrace(vcd, clock);
    TimelinePort port(timeline, c.call_times, &board.adapter());
    tolvik::serial::TimingFloor floor(port, c.timing, clock);
    std::optional<tolvik::serial::SkipUnchanged> skip;
    tolvik::serial::Port& top =
        c.skip ? skip.emplace(floor) : static_cast<tolvik::serial::Port&>(floor);
    tolvik::bus::Master master(top);
    for (const auto& [what, sequence] : Sequences()) sequence(master);

    std::istringstream in(vcd.str());
    wire::BusTrace trace;
    ASSERT_EQ(wire::ReadVcd(in, trace), "") << c.what;
    const phases::Report report = phases::Check(phases::FindPhases(trace), c.timing);
    EXPECT_TRUE(report.AllHold()) << c.what << "\n" << phases::Format(report);
    for (int i = 0; i < phases::kPhases; ++i) {
      EXPECT_GT(report.phases[static_cast<size_t>(i)].count, 0)
          << c.what << ": " << phases::Name(static_cast<Phase>(i));
    }
    for (const Phase phase : c.exact) {
      EXPECT_EQ(report.phases[static_cast<size_t>(phase)].shortest,
                phases::MinimumOf(phase, c.timing) * 1000)
          << c.what << ": " << phases::Name(phase);
    }
  }
}

TEST(TimingForKhz, TheModesMinimumsWithTheClockStretchedToThePeriod) {
  const tolvik::serial::BusTiming standard{4000, 4700, 4000, 4700, 4000, 4700, 250,
                                           4000, 4700, 10000};
  const tolvik::serial::BusTiming fast{600, 1300, 600, 600, 600, 1300, 100, 600, 1300, 2500};
  EXPECT_EQ(tolvik::serial::kStandardMode, standard);
  EXPECT_EQ(tolvik::serial::kFastMode, fast);
  struct Case {
    int khz;
    tolvik::serial::BusTiming base;
  };
  const Case cases[] = {{1, standard}, {10, standard}, {99, standard}, {100, standard},
                        {101, fast},   {250, fast},    {399, fast},    {400, fast}};
  for (const Case& c : cases) {
    const std::optional<tolvik::serial::BusTiming> timing = tolvik::serial::TimingForKhz(c.khz);
    ASSERT_TRUE(timing) << c.khz;
    const int64_t period = (1'000'000 + c.khz - 1) / c.khz;
    // One clock lasts the period, to the rounding up of each half.
    EXPECT_GE(timing->scl_high + timing->scl_low, period) << c.khz;
    EXPECT_LE(timing->scl_high + timing->scl_low, period + 2) << c.khz;
    // Both halves in the mode's proportion, each at least the mode's own.
    EXPECT_GE(timing->scl_high, c.base.scl_high) << c.khz;
    EXPECT_GE(timing->scl_low, c.base.scl_low) << c.khz;
    EXPECT_NEAR(static_cast<double>(timing->scl_high) / static_cast<double>(timing->scl_low),
                static_cast<double>(c.base.scl_high) / static_cast<double>(c.base.scl_low), 1e-3)
        << c.khz;
    // The period is the clock's, but never shorter than the mode's own two halves.
    EXPECT_EQ(timing->period, std::max(period, c.base.scl_high + c.base.scl_low)) << c.khz;
    tolvik::serial::BusTiming rest = *timing;
    rest.scl_high = c.base.scl_high;
    rest.scl_low = c.base.scl_low;
    rest.period = c.base.period;
    EXPECT_EQ(rest, c.base) << c.khz;
  }
  EXPECT_EQ(tolvik::serial::TimingForKhz(100),
            (tolvik::serial::BusTiming{4598, 5403, 4000, 4700, 4000, 4700, 250, 4000, 4700,
                                       10000}));
  EXPECT_EQ(tolvik::serial::TimingForKhz(400),
            (tolvik::serial::BusTiming{790, 1711, 600, 600, 600, 1300, 100, 600, 1300, 2500}));
  for (const int khz : {0, -1, 401, 1000}) EXPECT_FALSE(tolvik::serial::TimingForKhz(khz)) << khz;
}

}  // namespace
