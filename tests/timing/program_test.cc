// tolvik-timing as a person runs it: a report on standard output, and an exit code that says
// whether every phase held.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/console/subprocess.h"
#include "tests/support/timeline.h"
#include "tests/timing/hand_made.h"
#include "tolvik/bus/master.h"
#include "tolvik/serial/timing_floor.h"
#include "tolvik/sim/board.h"

namespace {

using console_test::Outcome;
using console_test::Streams;
using console_test::TempDir;

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A board's run through the floor at 100 kHz, traced in real time on a clock of its own.
std::string FlooredTrace() {
  // The fake clock moves only when the board or the floor waits, so the trace's times are the
  // timeline's and not wall time.
  testing_support::Timeline timeline;
  testing_support::FakeClock clock(timeline);
  sim::Board board;
  std::ostringstream out;
  board.StartTrace(out, clock);
  // Each port call takes 10 on the fake clock, and TimingFloor waits out whatever more each phase
  // needs at 100 kHz.
  board.SetCallTime(10, clock);
  serial::TimingFloor floor(board.adapter(), *serial::TimingForKhz(100), clock);
  bus::Master master(floor);
  std::array<uint8_t, bus::kReadBufferSlots> slots{};
  // v runs 0, 15, …, 255: 18 rounds, each a write to 0x20 and then a read from 0x48.
  for (int v = 0; v < 256; v += 15) {
    master.WriteDevice(0x20, 0, static_cast<uint8_t>(v));
    master.ReadDevice(0x48, 3, slots);
  }
  return out.str();
}

TEST(TolvikTiming, SaysWhetherEveryPhaseHeldInItsExitCode) {
  TempDir dir("timing");
  // A hand-made trace with phases short of the 100 kHz minimums, as the expected report lines
  // show.
  Write(dir / "hand.vcd", timing_test::HandMade("1 ns", 1));
  Write(dir / "floored.vcd", FlooredTrace());
  // A valid header that declares no signals, so the program exits 2.
  Write(dir / "bad.vcd", "$timescale 1 ns $end\n$enddefinitions $end\n");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int code;
    std::vector<std::string> out;  // what standard output holds
    std::string err;               // what standard error holds
  };
  // Exit code 0 means every phase held, 1 means some phase is too short, and 2 means the input
  // could not be used or an option was refused. Both empty args and "-" read the trace from
  // standard input.
  const Case cases[] = {
      {{dir / "hand.vcd"},
       "",
       1,
       {"SCL high         4000       4      3900          44200      1",
        "too short: bus free of 4600 ns at 31400 ns", "some phases are too short"},
       ""},
      {{dir / "floored.vcd"}, "", 0, {"every phase holds its minimum"}, ""},
      // Standard input, as from a pipe.
      {{}, timing_test::HandMade("1 ns", 1), 1, {"too short: SCL low of 4300 ns at 39900 ns"}, ""},
      {{"-"}, timing_test::HandMade("1 ns", 1), 1, {"some phases are too short"}, ""},
      // What --khz 400 keeps is met by every phase of the hand-made trace.
      {{"--khz", "400", dir / "hand.vcd"},
       "",
       0,
       {"SCL high          790       4      3900          44200      0",
        "every phase holds its minimum"},
       ""},
      {{"--khz", "100", dir / "floored.vcd"}, "", 0, {"SCL high         4598"}, ""},
      {{dir / "bad.vcd"},
       "",
       2,
       {},
       "tolvik-timing: " + (dir / "bad.vcd") + ": no 1-bit signals named SCL and SDA\n"},
      {{dir / "missing.vcd"},
       "",
       2,
       {},
       "tolvik-timing: " + (dir / "missing.vcd") + " cannot be read\n"},
      {{"--khz", "401", dir / "hand.vcd"}, "", 2, {}, "--khz"},
      {{"--khz", "0", dir / "hand.vcd"}, "", 2, {}, "--khz"},
  };
  for (const Case& c : cases) {
    Streams streams;
    streams.input = c.input;
    // Standard input is a file holding c.input, which is empty for the file cases; both outputs
    // are captured.
    const Outcome run = console_test::Run(TOLVIK_TIMING, c.args, streams);
    const std::string what = ::testing::PrintToString(c.args);
    // A crash or a signal stops the test here, before the fields of the outcome are read.
    ASSERT_TRUE(run.exited) << what;
    EXPECT_EQ(run.exit_code, c.code) << what << "\n" << run.out << run.err;
    for (const std::string& line : c.out) {
      EXPECT_NE(run.out.find(line), std::string::npos) << what << ": " << line << "\n" << run.out;
    }
    // A refusal or a read error must leave standard output empty and say its reason on standard
    // error; any other run must leave standard error empty.
    if (c.code == 2) {
      EXPECT_EQ(run.out, "") << what;
      EXPECT_NE(run.err.find(c.err), std::string::npos) << what << "\n" << run.err;
    } else {
      EXPECT_EQ(run.err, "") << what;
    }
  }
}

}  // namespace
