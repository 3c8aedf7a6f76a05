// What a program's opener hands out once the floor and the skip are stacked on it.
#include "tolvik/serial/port_stack.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/timeline.h"
#include "tolvik/bus/master.h"

namespace {

using testing_support::FakeClock;
using testing_support::Timeline;
using testing_support::TimelinePort;

constexpr tolvik::serial::BusTiming kTiming{40, 47, 41, 48, 42, 49, 3};

// Owns a TimelinePort, as an opener's port owns its descriptor.
tolvik::serial::Opener TimelineOpener(Timeline& timeline, std::string& opened) {
  return [&timeline, &opened](std::string_view name) {
    opened = std::string(name);
    if (name != "COM1")
      return tolvik::serial::Failed(tolvik::serial::OpenError::kMissing, "/dev/ttyS1");
    return tolvik::serial::Opened(std::make_unique<TimelinePort>(timeline, 0), "/dev/ttyS0");
  };
}

TEST(Stacked, TheSkipInFrontOfTheFloorInFrontOfThePort) {
  struct Case {
    const char* what;
    bool floor;
    bool skip;
    const char* timeline;
  };
  // Idle, then a START and one clock with SDA released: codes 3, 2, 0, 1, 3, 1. The port's
  // SDA is unknown at first, so releasing it under the high clock may be a STOP, and is timed
  // as one.
  const Case cases[] = {
      {"neither", false, false, "B1 D1 D0 B1 B0 D0 B0 D1 B1 D1 B0 D1"},
      {"the floor", true, false, "B1 w42 D1 w49 D0 B1 w41 B0 D0 B0 D1 w47 B1 D1 w40 B0 D1"},
      {"the skip", false, true, "B1 D1 D0 B0 D1 B1 B0"},
      {"both", true, true, "B1 w42 D1 w49 D0 w41 B0 D1 w47 B1 w40 B0"},
  };
  for (const Case& c : cases) {
    Timeline timeline;
    FakeClock clock(timeline);
    std::string opened;
    tolvik::serial::PortStack stack;
    if (c.floor) stack.floor = kTiming;
    stack.skip_unchanged = c.skip;
    stack.clock = &clock;
    const tolvik::serial::Opener opener =
        tolvik::serial::Stacked(TimelineOpener(timeline, opened), stack);
    tolvik::serial::OpenResult result = opener("COM1");
    ASSERT_TRUE(result.ok()) << c.what;
    EXPECT_EQ(opened, "COM1");
    EXPECT_EQ(result.device, "/dev/ttyS0");
    tolvik::bus::Master master(*result.port);
    for (const uint8_t code : {3, 2, 0, 1, 3, 1}) master.LineControl(code);
    EXPECT_EQ(timeline.events, c.timeline) << c.what;
  }
}

TEST(Stacked, APortThatDidNotOpenIsHandedOnAsItIs) {
  Timeline timeline;
  FakeClock clock(timeline);
  std::string opened;
  const tolvik::serial::Opener opener =
      tolvik::serial::Stacked(TimelineOpener(timeline, opened),
                              {.floor = kTiming, .skip_unchanged = true, .clock = &clock});
  tolvik::serial::OpenResult result = opener("COM2");
  EXPECT_EQ(opened, "COM2");
  EXPECT_EQ(result.error, tolvik::serial::OpenError::kMissing);
  EXPECT_EQ(result.device, "/dev/ttyS1");
  ASSERT_NE(dynamic_cast<tolvik::serial::NullPort*>(result.port.get()), nullptr);
}

}  // namespace
