// The demonstration behind the timing floor and the skip: what it shows and what goes over the
// wire stay as they are; only the calls the skip leaves out go.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "console/demonstration.h"
#include "console/tolvik_sim.h"
#include "driver/i2cdriver1.h"
#include "tests/support/subprocess.h"
#include "tests/support/timeline.h"
#include "textio/text_out.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/ports.h"

namespace {

// Pairs what the console showed with the board's monitor record, so that a run behind a stack can
// be compared with one made directly.
struct DemoRun {
  std::string transcript;
  tolvik::wire::Monitor monitor;
};

// The run as tolvik-sim makes it, through the stack, on a board as given.
DemoRun Demonstrate(const tolvik::sim::BoardOptions& options,
                    const tolvik::serial::PortStack& stack) {
  // Driver and console globals are reset first, so that every run starts alike and a later run
  // does not inherit an earlier run's read buffer, analog values or output voltage.
  i2cdriver1::ReadBuffer.Clear();
  i2cdriver1::AnalogValues = {};
  console::OutputVoltage = 0;
  tolvik::sim::Board board(options);
  // An anonymous in-memory file takes the transcript; it has no path of its own, so it is read
  // back through /proc/self/fd.
  const int fd = ::memfd_create("transcript", 0);
  DemoRun run;
  {
    textio::TextOut out(fd);
    textio::SetOut(&out);
    console::StartUp(tolvik::serial::Stacked(tolvik::sim::PortWorld(board, "COM1").Opener(), stack),
                     "test");
    console::Demonstration([] { textio::Out().Line("<Enter>"); });
    // Flushed and unset while out still lives, so that nothing is left unwritten and no later code
    // writes through a pointer to a destroyed TextOut.
    out.Flush();
    textio::SetOut(nullptr);
  }
  run.transcript = console_test::ReadFile("/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  run.monitor = board.monitor();
  return run;
}

TEST(StackedDemonstration, ShowsAndSendsTheSameBehindTheFloorAndTheSkip) {
  const tolvik::sim::BoardOptions boards[] = {
      {}, {.expander_present = false}, {.pins_held_low = 0x81}};
  for (const tolvik::sim::BoardOptions& options : boards) {
    // The run with an empty stack is the reference that each stacked run must match.
    const DemoRun exact = Demonstrate(options, {});
    ASSERT_FALSE(exact.monitor.transactions().empty());
    // The fake clock records the floor's waits on the timeline instead of sleeping.
    testing_support::Timeline timeline;
    testing_support::FakeClock clock(timeline);
    const tolvik::serial::BusTiming timing = *tolvik::serial::TimingForKhz(100);
    const struct {
      const char* what;
      tolvik::serial::PortStack stack;
      bool same_calls;
    } stacks[] = {
        {"floor", {.floor = timing, .skip_unchanged = false, .clock = &clock}, true},
        {"skip", {.floor = std::nullopt, .skip_unchanged = true, .clock = &clock}, false},
        {"both", {.floor = timing, .skip_unchanged = true, .clock = &clock}, false},
    };
    for (const auto& s : stacks) {
      const DemoRun run = Demonstrate(options, s.stack);
      EXPECT_EQ(run.transcript, exact.transcript) << s.what;
      EXPECT_EQ(run.monitor.transactions(), exact.monitor.transactions()) << s.what;
      EXPECT_EQ(run.monitor.violations(), exact.monitor.violations()) << s.what;
      EXPECT_EQ(run.monitor.warnings().size(), exact.monitor.warnings().size()) << s.what;
      // Only the floor alone keeps every call; the skip leaves calls out, but it must leave the
      // number of modem status reads as it was.
      if (s.same_calls) {
        EXPECT_EQ(run.monitor.calls(), exact.monitor.calls()) << s.what;
      } else {
        EXPECT_LT(run.monitor.calls().total(), exact.monitor.calls().total()) << s.what;
        EXPECT_EQ(run.monitor.calls().modem_status, exact.monitor.calls().modem_status);
      }
    }
    // One timeline serves all three stacks of a board, so this only shows that at least one floor
    // wait happened.
    EXPECT_FALSE(timeline.events.empty());  // the floor waited
  }
}

}  // namespace
