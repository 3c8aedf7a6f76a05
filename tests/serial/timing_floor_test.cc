// The timing floor: which waits come before which call, and that it never adds or removes one.
#include "tolvik/serial/timing_floor.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "demo/transactions.h"
#include "tests/support/counting_port.h"
#include "tests/support/recording_port.h"
#include "tests/support/timeline.h"
#include "tolvik/bus/master.h"
#include "tolvik/serial/bus_timing.h"
#include "tolvik/sim/board.h"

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

// Plays "B1", "B0", "D1", "D0", "M" on the floor and "+N" on the clock alone (time passing
// between calls, as program code takes it).
void Play(const std::string& script, tolvik::serial::Port& port, Timeline& timeline) {
  std::istringstream words(script);
  std::string word;
  while (words >> word) {
    if (word[0] == '+') {
      timeline.now += std::stoll(word.substr(1));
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
      // A phase runs from the return of the call that began it to the start of the one that
      // ends it: calls of 5 leave every wait as long as with calls of no time, but for the
      // status read's 5 inside the high clock.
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

TEST(TimingForKhz, TheModesMinimumsWithTheClockStretchedToThePeriod) {
  const tolvik::serial::BusTiming standard{4000, 4700, 4000, 4700, 4000, 4700, 250};
  const tolvik::serial::BusTiming fast{600, 1300, 600, 600, 600, 1300, 100};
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
    tolvik::serial::BusTiming rest = *timing;
    rest.scl_high = c.base.scl_high;
    rest.scl_low = c.base.scl_low;
    EXPECT_EQ(rest, c.base) << c.khz;
  }
  EXPECT_EQ(tolvik::serial::TimingForKhz(100),
            (tolvik::serial::BusTiming{4598, 5403, 4000, 4700, 4000, 4700, 250}));
  EXPECT_EQ(tolvik::serial::TimingForKhz(400),
            (tolvik::serial::BusTiming{790, 1711, 600, 600, 600, 1300, 100}));
  for (const int khz : {0, -1, 401, 1000}) EXPECT_FALSE(tolvik::serial::TimingForKhz(khz)) << khz;
}

}  // namespace
