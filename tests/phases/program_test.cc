// tolvik-timing as a person runs it: a report on standard output, and an exit code that says
// whether every phase held.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo/transactions.h"
#include "tests/phases/hand_made.h"
#include "tests/support/subprocess.h"
#include "tests/support/timeline.h"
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
  testing_support::Timeline timeline;
  testing_support::FakeClock clock(timeline);
  tolvik::sim::Board board;
  std::ostringstream out;
  board.StartTrace(out, clock);
  board.SetCallTime(10, clock);
  tolvik::serial::TimingFloor floor(board.adapter(), *tolvik::serial::TimingForKhz(100), clock);
  tolvik::bus::Master master(floor);
  std::array<uint8_t, demo::kReadBufferSlots> slots{};
  for (int v = 0; v < 256; v += 15) {
    demo::WriteDevice(master, 0x20, 0, static_cast<uint8_t>(v));
    demo::ReadDevice(master, 0x48, 3, slots);
  }
  return out.str();
}

TEST(TolvikTiming, SaysWhetherEveryPhaseHeldInItsExitCode) {
  TempDir dir("timing");
  Write(dir / "hand.vcd", timing_test::HandMade("1 ns", 1));
  Write(dir / "floored.vcd", FlooredTrace());
  Write(dir / "bad.vcd", "$timescale 1 ns $end\n$enddefinitions $end\n");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int code;
    std::vector<std::string> out;  // what standard output holds
    std::string err;               // what standard error holds
  };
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
       {"SCL high          600       4      3900          44200      0",
        "SCL period       2500       4      8200          39900      0",
        "every phase holds its minimum"},
       ""},
      {{"--khz", "100", dir / "floored.vcd"}, "", 0, {"SCL high         4000", "SCL period      10000"}, ""},
      {{dir / "bad.vcd"},
       "",
       2,
       {},
       "tolvik-timing: " + (dir / "bad.vcd") + ": no 1-bit signals named SCL and SDA\n"},
      {{dir / "missing.vcd"},
       "",
       2,
       {},
       "tolvik-timing: " + (dir / "missing.vcd") + " cannot be read: No such file or directory\n"},
      {{"--khz", "401", dir / "hand.vcd"}, "", 2, {}, "--khz"},
      {{"--khz", "0", dir / "hand.vcd"}, "", 2, {}, "--khz"},
  };
  for (const Case& c : cases) {
    Streams streams;
    streams.input = c.input;
    const Outcome run = console_test::Run(TOLVIK_TIMING, c.args, streams);
    const std::string what = ::testing::PrintToString(c.args);
    ASSERT_TRUE(run.exited) << what;
    EXPECT_EQ(run.exit_code, c.code) << what << "\n" << run.out << run.err;
    for (const std::string& line : c.out) {
      EXPECT_NE(run.out.find(line), std::string::npos) << what << ": " << line << "\n" << run.out;
    }
    if (c.code == 2) {
      EXPECT_EQ(run.out, "") << what;
      EXPECT_NE(run.err.find(c.err), std::string::npos) << what << "\n" << run.err;
    } else {
      EXPECT_EQ(run.err, "") << what;
    }
  }
}

// Each way a run can fail says so in one line: the system's reason for what could not be read
// or written, or the line of the trace and the start of what is wrong there, shown with its
// unprintable bytes escaped; never the whole of a long line, and never more of an endless
// input than one line's worth.
TEST(TolvikTiming, SaysInOneLineWhyItFailed) {
  TempDir dir("timing");
  const std::string good = timing_test::HandMade("1 ns", 1);
  Write(dir / "good.vcd", good);
  // Cut in its last line, "#70001".
  const std::string cut = good.substr(0, good.size() - 3);
  const std::string cut_line = std::to_string(std::count(cut.begin(), cut.end(), '\n') + 1);
  Write(dir / "cut.vcd", cut);
  Write(dir / "cut-header.vcd", "$timescale 1 n");
  const std::string header =
      "$timescale 1 ns $end\n$var wire 1 ! SCL $end\n$var wire 1 \" SDA $end\n"
      "$enddefinitions $end\n#0\n1!\n1\"\n";
  // Raw bytes of a terminal's colour and a word of the trace's own gone wrong.
  Write(dir / "raw.vcd", header + "\x1b[31mred\x01\n");
  Write(dir / "long-word.vcd", header + std::string(1000, 'w') + "\n");
  // A line as long as a line may be is read; one byte more is refused.
  Write(dir / "longest.vcd", header + "$comment " + std::string(4096 - 14, 'c') + " $end\n#1\n");
  Write(dir / "too-long.vcd", header + "$comment " + std::string(4096 - 13, 'c') + " $end\n#1\n");
  // Five megabytes with no line end, as a binary file given by mistake would be.
  Write(dir / "huge.vcd", std::string(5 << 20, '\xff'));
  mkdir((dir / "folder").c_str(), 0700);
  const std::string ff40 = [] {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "\\xFF";
    return text + "...";
  }();
  const std::string zero40 = [] {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "\\x00";
    return text + "...";
  }();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input_path;  // standard input, when set
    console_test::Output output;
    int code;
    std::string err;  // all of standard error
  };
  const std::string p = "tolvik-timing: ";
  const Case cases[] = {
      {"report on a full disk",
       {dir / "good.vcd"},
       "",
       console_test::Output::kDevFull,
       1,
       p + "writing standard output failed: No space left on device\n"},
      {"missing file",
       {dir / "missing.vcd"},
       "",
       console_test::Output::kCapture,
       2,
       p + dir / "missing.vcd" + " cannot be read: No such file or directory\n"},
      {"directory",
       {dir / "folder"},
       "",
       console_test::Output::kCapture,
       2,
       p + dir / "folder" + " cannot be read: Is a directory\n"},
      {"directory as standard input",
       {},
       dir / "folder",
       console_test::Output::kCapture,
       2,
       p + "standard input cannot be read: Is a directory\n"},
      {"trace cut in its last line",
       {dir / "cut.vcd"},
       "",
       console_test::Output::kCapture,
       2,
       p + dir / "cut.vcd" + ": the trace ends in the middle of line " + cut_line + ": #700\n"},
      {"trace cut in its header",
       {dir / "cut-header.vcd"},
       "",
       console_test::Output::kCapture,
       2,
       p + dir / "cut-header.vcd" + ": the trace ends in the middle of line 1: $timescale 1 n\n"},
      {"two files",
       {dir / "good.vcd", dir / "cut.vcd"},
       "",
       console_test::Output::kCapture,
       2,
       p + "unexpected argument '" + dir / "cut.vcd" + "'; tolvik-timing takes one trace file\n" +
           "Try 'tolvik-timing --help'.\n"},
      // Of two wrong words, the first is the one refused.
      {"two files, then an option it does not know",
       {dir / "good.vcd", dir / "cut.vcd", "--bogus"},
       "",
       console_test::Output::kCapture,
       2,
       p + "unexpected argument '" + dir / "cut.vcd" + "'; tolvik-timing takes one trace file\n" +
           "Try 'tolvik-timing --help'.\n"},
      {"an option it does not know, then two files",
       {"--bogus", dir / "good.vcd", dir / "cut.vcd"},
       "",
       console_test::Output::kCapture,
       2,
       p + "unknown option '--bogus'\nTry 'tolvik-timing --help'.\n"},
      {"raw bytes in a line",
       {dir / "raw.vcd"},
       "",
       console_test::Output::kCapture,
       2,
       p + dir / "raw.vcd" + ": line 8: not a value or time: \\x1B[31mred\\x01\n"},
      {"long word",
       {dir / "long-word.vcd"},
       "",
       console_test::Output::kCapture,
       2,
       p + dir / "long-word.vcd" + ": line 8: not a value or time: " + std::string(40, 'w') +
           "...\n"},
      {"line longer than a line may be",
       {dir / "too-long.vcd"},
       "",
       console_test::Output::kCapture,
       2,
       p + dir / "too-long.vcd" + ": line 8 is longer than 4096 bytes: $comment " +
           std::string(31, 'c') + "...\n"},
      {"five megabytes in one line",
       {dir / "huge.vcd"},
       "",
       console_test::Output::kCapture,
       2,
       p + dir / "huge.vcd" + ": line 1 is longer than 4096 bytes: " + ff40 + "\n"},
      {"endless input as the file",
       {"/dev/zero"},
       "",
       console_test::Output::kCapture,
       2,
       p + "/dev/zero: line 1 is longer than 4096 bytes: " + zero40 + "\n"},
      {"endless standard input",
       {},
       "/dev/zero",
       console_test::Output::kCapture,
       2,
       p + "standard input: line 1 is longer than 4096 bytes: " + zero40 + "\n"},
  };
  for (const Case& c : cases) {
    Streams streams;
    streams.input_path = c.input_path;
    streams.output = c.output;
    const Outcome run = console_test::Run(TOLVIK_TIMING, c.args, streams);
    ASSERT_TRUE(run.exited) << c.name;
    EXPECT_EQ(run.exit_code, c.code) << c.name << "\n" << run.err;
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
  }
  // The longest line that may be is no refusal: the trace is read to its end.
  Streams streams;
  const Outcome longest = console_test::Run(TOLVIK_TIMING, {dir / "longest.vcd"}, streams);
  EXPECT_EQ(longest.err, "");
  EXPECT_NE(longest.out.find("every phase holds its minimum"), std::string::npos) << longest.out;
  EXPECT_EQ(longest.exit_code, 0);
}

}  // namespace
