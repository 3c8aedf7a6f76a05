// The trace's two times: one step per call, as it has always been written, and real time on a
// clock; and the board's calls taking the time a slower port's would.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/timeline.h"
#include "tolvik/bus/master.h"
#include "tolvik/sim/board.h"

namespace {

using testing_support::FakeClock;
using testing_support::Timeline;

constexpr const char* kHeader =
    "$version tolvik simulated board $end\n"
    "$timescale 1 us $end\n"
    "$scope module board $end\n"
    "$var wire 1 ! SCL $end\n"
    "$var wire 1 \" SDA $end\n"
    "$var wire 1 % BRK $end\n"
    "$var wire 1 & DTR $end\n"
    "$var wire 1 ' CTS $end\n"
    "$var wire 1 ( DSR $end\n"
    "$var wire 1 ) RI $end\n"
    "$var wire 1 * DCD $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n"
    "#0\n"
    "$dumpvars\n"
    "1!\n1\"\n1%\n1&\n1'\n0(\n0)\n0*\n"
    "$end\n"
    "#1\n";

// A START, the SDA test, and both lines released: codes 2, 0, 4, 3, seven calls.
void Sequence(tolvik::sim::Board& board) {
  tolvik::bus::Master master(board.adapter());
  for (const uint8_t code : {2, 0, 4, 3}) master.LineControl(code);
}

std::string RealTimeHeader() {
  std::string header = kHeader;
  header.replace(header.find("1 us"), 4, "1 ns");
  return header;
}

TEST(Trace, InStepsOneStepPerCallAsEver) {
  tolvik::sim::Board board;
  std::ostringstream out;
  board.StartTrace(out);
  Sequence(board);
  EXPECT_EQ(out.str(), std::string(kHeader) +
                           "0\"\n0&\n0'\n#2\n"  // SDA low: DTR cleared
                           "#3\n"               // break set again: nothing changes
                           "0!\n0%\n#4\n"       // SCL low
                           "#5\n"               // DTR cleared again
                           "#6\n"               // the status read
                           "1!\n1%\n#7\n"       // SCL high
                           "1\"\n1&\n1'\n#8\n"  // SDA high
  );
}

TEST(Trace, InRealTimeEachCallAtItsNanosecondThenTheClose) {
  // Each call takes 1000 ns on the clock the trace reads, the first starting 500 ns after the
  // trace began.
  Timeline timeline;
  timeline.now = 2'000'000;
  FakeClock clock(timeline);
  tolvik::sim::Board board;
  std::ostringstream out;
  board.StartTrace(out, clock);
  timeline.now += 500;
  board.SetCallTime(1000, clock);
  Sequence(board);
  EXPECT_EQ(out.str(), RealTimeHeader() +
                           "#1500\n0\"\n0&\n0'\n#1501\n"
                           "#2500\n#2501\n"
                           "#3500\n0!\n0%\n#3501\n"
                           "#4500\n#4501\n"
                           "#5500\n#5501\n"
                           "#6500\n1!\n1%\n#6501\n"
                           "#7500\n1\"\n1&\n1'\n#7501\n");
  EXPECT_EQ(timeline.events, "w1000 w1000 w1000 w1000 w1000 w1000 w1000");
}

TEST(Trace, InRealTimeCallsWithinANanosecondGetOneEach) {
  Timeline timeline;
  FakeClock clock(timeline);
  tolvik::sim::Board board;
  std::ostringstream out;
  board.StartTrace(out, clock);
  Sequence(board);  // the clock stands still: each call a nanosecond after the one before
  timeline.now = 40;
  // Code 1: SCL falls at 40; SDA is already high, and the call a nanosecond later changes
  // nothing.
  tolvik::bus::Master(board.adapter()).LineControl(1);
  EXPECT_EQ(out.str(), RealTimeHeader() +
                           "0\"\n0&\n0'\n#2\n"
                           "#3\n"
                           "0!\n0%\n#4\n"
                           "#5\n"
                           "#6\n"
                           "1!\n1%\n#7\n"
                           "1\"\n1&\n1'\n#8\n"
                           "#40\n0!\n0%\n#41\n"
                           "#42\n");
}

}  // namespace
