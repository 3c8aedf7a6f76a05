// tolvik-sim as a person runs it: whole transcripts, its options, and how it ends.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/subprocess.h"
#include "tests/support/vcd_reader.h"

namespace {

using console_test::Outcome;
using console_test::Output;
using console_test::Process;
using console_test::ReadFile;
using console_test::Run;
using console_test::Streams;
using console_test::TempDir;
using console_test::TempPath;
using testing_support::ReadVcd;

Streams OutputTo(Output output) {
  Streams streams;
  streams.output = output;
  return streams;
}

Streams InputFrom(const std::string& path) {
  Streams streams;
  streams.input_path = path;
  return streams;
}

Streams InputClosed() {
  Streams streams;
  streams.input_closed = true;
  return streams;
}

Outcome Sim(const std::vector<std::string>& args, const Streams& streams = {}) {
  return Run(TOLVIK_SIM, args, streams);
}

std::string Golden(const std::string& name) {
  return ReadFile(std::string(GOLDEN_DIR) + "/" + name);
}

// The golden transcripts are written out by hand, every line ending in CR LF:
//
// default.txt, the board as it comes. The waits print nothing and the expander answers every
// byte, so the first line is the listing's heading. The running light leaves the latch at 0xFF
// and the ClearOutputBit(0) after it makes it 0xFE, so all twenty samples are 254: the slot in
// 3 characters, then 254 in 3 ("  1254" ... " 20254"). Stage A always shows 2.00. The inputs
// stand at 0.50, 1.50, 2.50 and 3.50 V, converted as round(V x 255 / 4) to the codes 32, 96,
// 159 and 223, which show as code x 4 / 255 = 0.502, 1.506, 2.494 and 3.498 V, so 0.50, 1.51,
// 2.49 and 3.50 in stages B and C; stage D reads channel 0 ten times (0.50) and stage E samples
// channel 0 while it writes 3.0 V to the output, which is not wired to any input (0.50 again).
//
// ain.txt, with --ain 0=3.2 --ain 1=0.1 --ain 2=4 --ain 3=1.03: every input differs from the
// others and from its default, so a value in the wrong row shows. 3.2 V is code 204 exactly,
// 3.20; 0.1 V is 6.375, code 6, 0.094 V, 0.09; 4 V is code 255, 4.00; 1.03 V is 65.66, code
// 66, 1.035 V, 1.04. Stages D and E show channel 0, 3.20. The digital stages are unchanged.
TEST(TolvikSim, TranscriptsByteForByte) {
  const std::string input_lines = "\n\n\n\n\n\n\n";
  const struct {
    std::vector<std::string> args;
    std::string input;
    const char* golden;
    std::string input_path = "";  // standard input from this path instead
  } cases[] = {
      {{}, "", "default.txt"},
      // Input with no line end in it, and no end: each wait still takes its line.
      {{}, "", "default.txt", "/dev/zero"},
      {{}, input_lines, "default.txt"},
      {{}, "ja\r\nja\r\n\r\n\r\n\r\n\r\n\r\n\r\n", "default.txt"},
      // The line tests look at their own flag: other inputs on change nothing.
      {{"--lines", "dsr"}, "", "default.txt"},
      {{"--lines=dsr,ring,dcd"}, "", "default.txt"},
      {{"--ain", "0=3.2", "--ain", "1=0.1", "--ain=2=4", "--ain", "3=1.03"}, "", "ain.txt"},
      // Fewer calls, a floor, a slower port: the same run.
      {{"--skip-unchanged"}, "", "default.txt"},
      {{"--real-time"}, "", "default.txt"},
      {{"--real-time", "--khz", "0", "--call-us", "1", "--skip-unchanged"}, "", "default.txt"},
  };
  for (const auto& c : cases) {
    Streams streams;
    streams.input = c.input;
    streams.input_path = c.input_path;
    const Outcome run = Sim(c.args, streams);
    const std::string expected = Golden(c.golden);
    ASSERT_FALSE(expected.empty()) << c.golden;
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, expected) << c.golden;
    EXPECT_EQ(run.err, "");
  }
}

// The stage by stage texts of these boards are held in the demonstration's own tests; here it
// is enough that each option reaches the board.
TEST(TolvikSim, BoardOptionsReachTheBoard) {
  const struct {
    std::vector<std::string> args;
    int unanswered;  // "IC antwoordt niet." lines
    std::string row;
  } cases[] = {
      // 13 read-modify-writes of 3 bytes each and the sample read's address.
      {{"--absent", "expander"}, 40, "  1255\r\n"},
      // 3 for the output write, 4 for each of 4 + 1 + 10 + 10 readings.
      {{"--absent=converter"}, 3 + 4 * 25, "Channel:  0  4.00\r\n"},
      {{"--absent", "expander", "--absent", "converter"}, 143, "Channel : 0 4.00 volt\r\n"},
      {{"--pin", "7=0"}, 0, " 20126\r\n"},
      {{"--pin", "1=0", "--pin=2=0"}, 0, "  1248\r\n"},
  };
  for (const auto& c : cases) {
    const Outcome run = Sim(c.args);
    EXPECT_EQ(run.exit_code, 0) << c.args[0];
    int unanswered = 0;
    for (size_t at = 0; (at = run.out.find("IC antwoordt niet.\r\n", at)) != std::string::npos;
         ++at) {
      ++unanswered;
    }
    EXPECT_EQ(unanswered, c.unanswered) << c.args[0];
    EXPECT_NE(run.out.find(c.row), std::string::npos) << c.args[0] << ": " << run.out;
  }
}

TEST(TolvikSim, StopsWithExitCode1WhenTheConsoleFails) {
  const std::string write_report = "I/O-fout bij schrijven naar standaarduitvoer: ";
  const std::string read_report = "I/O-fout bij lezen van standaardinvoer: ";
  const struct {
    const char* name;
    Streams streams;
    std::string report;
  } cases[] = {
      {"/dev/full", OutputTo(Output::kDevFull), write_report + "No space left on device"},
      {"closed output", OutputTo(Output::kClosed), write_report + "Bad file descriptor"},
      {"reader gone", OutputTo(Output::kBrokenPipe), write_report + "Broken pipe"},
      {"input a directory", InputFrom("/"), read_report + "Is a directory"},
      {"closed input", InputClosed(), read_report + "Bad file descriptor"},
  };
  for (const auto& c : cases) {
    const Outcome run = Sim({}, c.streams);
    EXPECT_TRUE(run.exited) << c.name << ": killed by signal " << run.signal;
    EXPECT_EQ(run.exit_code, 1) << c.name;
    EXPECT_NE(run.err.find(c.report), std::string::npos) << c.name << ": " << run.err;
    if (c.report.starts_with(read_report)) {
      // Standard output still works, so the program's own report is there too.
      EXPECT_NE(run.out.find(c.report), std::string::npos) << c.name << ": " << run.out;
    }
  }
}

// The help is written before the run exists, so there is no run to stop; its loss is still a
// failure, said on standard error.
TEST(TolvikSim, AHelpThatCannotBeWrittenEndsWithExitCode1) {
  for (const Output output : {Output::kDevFull, Output::kBrokenPipe, Output::kClosed}) {
    const Outcome run = Sim({"--help"}, OutputTo(output));
    EXPECT_TRUE(run.exited) << "killed by signal " << run.signal;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "tolvik-sim: writing the help to standard output failed\n");
  }
}

TEST(TolvikSim, AGoneReaderOfStandardErrorIsNoSignal) {
  Streams streams;
  streams.error = Output::kBrokenPipe;
  const struct {
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {{{"--bogus"}, 2}, {{"--log"}, 1}};
  for (const auto& c : cases) {
    const Outcome run = Sim(c.args, streams);
    EXPECT_TRUE(run.exited) << c.args[0] << ": killed by signal " << run.signal;
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args[0];
  }
}

TEST(TolvikSim, AClosedOutputIsNotTakenOverByTheTrace) {
  TempPath trace("trace");
  const Outcome run = Sim({"--trace", trace.path()}, OutputTo(Output::kClosed));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(ReadFile(trace.path()).find("in-uitgangen"), std::string::npos);
}

TEST(TolvikSim, ARunCutShortLeavesItsTraceUpToWhereItStopped) {
  // Output goes out in blocks, so a gone reader shows at the flush before the second wait,
  // after the listing. Calls made by then: the open's code 3 (2), thirteen read-modify-writes
  // of the expander (113 + 120 each) and the listing's read of twenty (113 + 48 x 20).
  TempPath trace("trace");
  const Outcome run = Sim({"--trace", trace.path()}, OutputTo(Output::kBrokenPipe));
  EXPECT_EQ(run.exit_code, 1);
  const std::string vcd = ReadFile(trace.path());
  const int calls = 2 + 13 * (113 + 120) + 113 + 48 * 20;
  EXPECT_NE(vcd.find("\n#" + std::to_string(calls) + "\n"), std::string::npos)
      << "the trace stops short of the last call made";
  // Closed even so: the step after the last call's ends it, and nothing later.
  EXPECT_TRUE(vcd.ends_with("\n#" + std::to_string(calls + 1) + "\n"));
}

TEST(TolvikSim, RefusesBadOptionsBeforeAnythingRuns) {
  TempPath unwritten("unwritten");
  ::unlink(unwritten.path().c_str());
  const std::vector<std::vector<std::string>> cases = {
      {"--absent"},
      {"--absent", "both"},
      {"--absent="},
      {"--ain", "4=1"},
      {"--ain", "0=4.01"},
      {"--ain", "0=-1"},
      {"--ain", "0"},
      {"--ain", "x=1"},
      {"--pin", "8=0"},
      {"--pin", "3=1"},
      {"--pin", "3"},
      {"--lines", "cts"},
      {"--lines", ""},
      {"--lines", "dsr,"},
      {"--trace"},
      {"--trace", ""},
      {"--trace", "/nonexistent-dir/x.vcd"},
      // Only a regular file takes a trace: a device is not even opened.
      {"--trace", "/dev/null"},
      {"--trace", "/tmp"},
      {"--trace", unwritten.path(), "--bogus"},
      {"--trace", "a.vcd", "--trace", "b.vcd"},
      {"--log=yes"},
      {"--help=1"},
      {"--verbose"},
      {"-h"},
      {"--"},
      {"extra"},
      {"--absent", "expander", "surplus"},
      // Real time's own options act only in real time, the trace's time only on a trace.
      {"--khz", "100"},
      {"--converter", "usb"},
      {"--status-us", "2ms"},
      {"--trace-time", "real"},
      {"--real-time", "--khz", "401"},
      {"--real-time", "--khz", "-1"},
      {"--real-time", "--khz", "1", "--khz", "2"},
      {"--real-time", "--call-us", "1000001"},
      {"--real-time", "--call-us", "1.5"},
      {"--real-time", "--call-us"},
      {"--trace", unwritten.path(), "--trace-time", "ns"},
      {"--trace", unwritten.path(), "--trace-time", "real", "--trace-time", "real"},
      {"--real-time=yes"},
      {"--skip-unchanged=1"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const std::string& arg : args) shown += " '" + arg + "'";
    const Outcome run = Sim(args);
    EXPECT_EQ(run.exit_code, 2) << shown;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(run.err.rfind("tolvik-sim: ", 0), 0u) << shown << ": " << run.err;
  }
  EXPECT_NE(::access(unwritten.path().c_str(), F_OK), 0) << "no trace for a run that never ran";
}

TEST(TolvikSim, HelpNamesEveryOptionAndTheDefaults) {
  const Outcome run = Sim({"--help"});
  EXPECT_EQ(run.exit_code, 0);
  for (const char* word : {"--absent", "--ain", "--pin", "--lines", "--trace", "--log", "--help",
                           "0.50 1.50 2.50 3.50", "--skip-unchanged", "--real-time", "--khz",
                           "--call-us", "--trace-time"}) {
    EXPECT_NE(run.out.find(word), std::string::npos) << word;
  }
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(TolvikSim, LogsEachTransactionAndTracesEveryCall) {
  TempPath trace("trace");
  const Outcome run = Sim({"--log", "--trace", trace.path()});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Golden("default.txt"));

  // 13 read-modify-writes, the sample read, the output write, four reads of a write and a read
  // each, the transfer of all four, and twice ten write-and-read pairs: 78 transactions, then
  // the summary and its one warning, of the transfer of all four.
  const std::vector<std::string> log = LinesOf(run.err);
  ASSERT_EQ(log.size(), 80u) << run.err;
  EXPECT_EQ(log[0], "S 0x20 R A | FF N | P");
  EXPECT_EQ(log[1], "S 0x20 W A | FF A | P");
  std::string samples = "S 0x20 R A";
  for (int k = 1; k <= 20; ++k) samples += " | FE A";
  EXPECT_EQ(log[26], samples + " | FE N | P");
  EXPECT_EQ(log[27], "S 0x48 W A | 40 A | 7F A | P");
  const std::string warning =
      "converter auto-increments with its analog output off: on the internal oscillator its "
      "conversions can go wrong";
  EXPECT_EQ(log[36], "S 0x48 W A | 04 A | 00 A | P");
  EXPECT_EQ(log[37],
            "S 0x48 R A | DF A | 20 A | 60 A | 9F A | DF N | P  (warning: " + warning + ")");
  const std::string& summary = log[78];
  ASSERT_EQ(summary.rfind("tolvik-sim: ", 0), 0u) << summary;
  EXPECT_NE(summary.find(" 78 transactions, 0 protocol violations, 1 warnings"), std::string::npos)
      << summary;
  EXPECT_TRUE(log[79].starts_with("tolvik-sim: warning at call ")) << log[79];
  EXPECT_TRUE(log[79].ends_with(": " + warning)) << log[79];
  const unsigned long calls = std::stoul(summary.substr(12));

  // Standard VCD: the header, then time 0 with every level, then one step per call.
  const std::vector<std::string> vcd = LinesOf(ReadFile(trace.path()));
  size_t i = 0;
  bool scl = false, sda = false;
  for (; i < vcd.size() && vcd[i] != "$enddefinitions $end"; ++i) {
    scl = scl || (vcd[i].starts_with("$var wire 1 ") && vcd[i].ends_with(" SCL $end"));
    sda = sda || (vcd[i].starts_with("$var wire 1 ") && vcd[i].ends_with(" SDA $end"));
  }
  EXPECT_TRUE(scl && sda);
  ASSERT_LT(i, vcd.size()) << "no $enddefinitions";
  unsigned long step = 0;
  bool first = true;
  for (++i; i < vcd.size(); ++i) {
    const std::string& line = vcd[i];
    if (line.starts_with("#")) {
      const unsigned long time = std::stoul(line.substr(1));
      ASSERT_EQ(time, first ? 0 : step + 1) << line;
      step = time;
      first = false;
    } else {
      const bool value = line.size() == 2 && (line[0] == '0' || line[0] == '1');
      EXPECT_TRUE(value || line == "$dumpvars" || line == "$end") << line;
    }
  }
  // One step per call, and the close after the last.
  EXPECT_EQ(step, calls + 1);
}

// What a run straight through writes, for the runs below that stop before the end.
struct FullRun {
  std::string vcd;
  std::vector<std::string> log;  // the transactions, without the summary
  std::string out;
};

const FullRun& Full() {
  static const FullRun full = [] {
    TempDir dir("full");
    const Outcome run = Sim({"--trace", dir / "full.vcd", "--log"});
    FullRun result{ReadFile(dir / "full.vcd"), LinesOf(run.err), run.out};
    while (!result.log.empty() && result.log.back().starts_with("tolvik-sim: ")) {
      result.log.pop_back();
    }
    return result;
  }();
  return full;
}

// The counts in "tolvik-sim: N platform calls (...), M transactions, ...".
struct Counts {
  unsigned long calls = 0;
  unsigned long transactions = 0;
};

bool ReadSummary(const std::string& line, Counts& counts) {
  const std::string prefix = "tolvik-sim: ";
  const size_t comma = line.find("), ");
  if (!line.starts_with(prefix) || comma == std::string::npos) return false;
  counts.calls = std::stoul(line.substr(prefix.size()));
  counts.transactions = std::stoul(line.substr(comma + 3));
  return true;
}

TEST(TolvikSim, AStopSignalAtAWaitFinishesTraceAndLogThenEndsByTheSignal) {
  // The transactions done by each wait: the running light's 13 read-modify-writes before the
  // first (26); the listing's read and the analog output's write by the third; the four single
  // readings, a write and a read each, by the fourth; the transfer of all four by the fifth;
  // stage D's and stage E's ten pairs by the seventh, the last.
  const struct {
    int presses;
    size_t transactions;
  } waits[] = {{0, 26}, {2, 28}, {3, 36}, {4, 38}, {6, 78}};
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  ASSERT_EQ(Full().log.size(), 78u);
  for (const int signal : signals) {
    for (const auto& wait : waits) {
      SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(wait.presses) +
                   " presses");
      TempDir dir("stopped");
      const std::string path = dir / "c.vcd";
      Streams streams;
      streams.input_pipe = true;
      Process sim(TOLVIK_SIM, {"--trace", path, "--log"}, streams);
      sim.Type(std::string(static_cast<size_t>(wait.presses), '\n'));
      ASSERT_TRUE(sim.WaitUntilWaiting());
      // Whoever stops it now finds the trace on disk already.
      const std::string at_the_wait = ReadFile(path);
      sim.Signal(signal);
      const Outcome run = sim.Wait();

      EXPECT_FALSE(run.exited) << "exit code " << run.exit_code;
      EXPECT_EQ(run.signal, signal);
      std::vector<std::string> log = LinesOf(run.err);
      // The summary, then a line for each warning the run had.
      std::vector<std::string> summary;
      while (!log.empty() && log.back().starts_with("tolvik-sim: ")) {
        summary.insert(summary.begin(), log.back());
        log.pop_back();
      }
      ASSERT_FALSE(summary.empty());
      Counts counts;
      ASSERT_TRUE(ReadSummary(summary.front(), counts)) << summary.front();
      EXPECT_EQ(log.size(), wait.transactions);
      EXPECT_EQ(counts.transactions, wait.transactions);
      EXPECT_EQ(log, std::vector<std::string>(Full().log.begin(),
                                              Full().log.begin() + static_cast<long>(log.size())));

      const std::string vcd = ReadFile(path);
      EXPECT_TRUE(vcd == at_the_wait)
          << vcd.size() << " bytes now, " << at_the_wait.size() << " at the wait";
      EXPECT_TRUE(Full().vcd.starts_with(vcd)) << "not the start of the run straight through";
      const testing_support::ReadTrace trace = ReadVcd(vcd);
      ASSERT_TRUE(trace.valid) << trace.problem;
      EXPECT_EQ(trace.steps, counts.calls + 1) << "one step per call, and the close";
      EXPECT_EQ(trace.transactions, log);
      EXPECT_TRUE(Full().out.starts_with(run.out));
    }
  }
}

// In real time a stage can take minutes on a slow port; a stop does not wait for its end, only
// for the transaction under way, so that the trace and the log hold whole transactions.
// Stops the process and returns once the system shows it stopped; false when it ended first.
bool Stopped(console_test::Process& process) {
  process.Signal(SIGSTOP);
  const std::string stat = "/proc/" + std::to_string(process.pid()) + "/stat";
  // The bound keeps a test from hanging on a process that never stops; it is no timing check.
  for (int tries = 0; tries < 60'000; ++tries) {
    const std::string text = ReadFile(stat);
    // The state follows the command's name in parentheses: "1234 (tolvik-sim) T ...".
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    const char state = text[close + 2];
    if (state == 'T' || state == 't') return true;
    if (state == 'Z' || state == 'X') return false;
    ::usleep(1000);
  }
  return false;
}

TEST(TolvikSim, AStopSignalInAStageEndsTheRunAfterTheTransactionUnderWay) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    TempDir dir("in-stage");
    const std::string path = dir / "c.vcd";
    // 2 ms a call: each read-modify-write of the running light takes about half a second,
    // its 26 transactions 12 s before the first wait.
    Process sim(TOLVIK_SIM, {"--real-time", "--call-us", "2000", "--trace", path, "--log"});
    // The first write of the running light is on the wire; its next read is under way.
    ASSERT_TRUE(sim.WaitUntilFileHas(sim.error_path(), "S 0x20 W A | FF A | P\n"));
    // Held still while the transactions logged so far are counted, so that what comes after
    // the signal is the program's doing alone, however busy the machine is.
    ASSERT_TRUE(Stopped(sim));
    const std::string before = ReadFile(sim.error_path());
    const size_t seen = static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    sim.Signal(signal);
    sim.Signal(SIGCONT);
    const Outcome run = sim.Wait();

    EXPECT_FALSE(run.exited) << "exit code " << run.exit_code;
    EXPECT_EQ(run.signal, signal);
    EXPECT_EQ(run.out, "") << "the running light shows nothing";
    std::vector<std::string> log = LinesOf(run.err);
    ASSERT_FALSE(log.empty());
    Counts counts;
    ASSERT_TRUE(ReadSummary(log.back(), counts)) << log.back();
    log.pop_back();
    // Those logged when the signal came, and the one under way then: never the stage's 26.
    EXPECT_GE(seen, 2u);
    EXPECT_GE(log.size(), seen);
    EXPECT_LE(log.size(), seen + 1);
    EXPECT_EQ(counts.transactions, log.size());
    EXPECT_EQ(log, std::vector<std::string>(Full().log.begin(),
                                            Full().log.begin() + static_cast<long>(log.size())));
    const testing_support::ReadTrace trace = ReadVcd(ReadFile(path));
    ASSERT_TRUE(trace.valid) << trace.problem;
    EXPECT_EQ(trace.transactions, log);
    EXPECT_EQ(trace.steps, counts.calls + 1) << "one step per call, and the close";
  }
}

TEST(TolvikSim, AFailedTraceWriteStopsTheRunThereWithTheSystemsReason) {
  // The trace goes out at each wait; 4 000 bytes are passed at the first, before any row, and
  // 40 000 at the fourth, after stage B.
  const long long limits[] = {4000, 40000};
  for (const long long limit : limits) {
    SCOPED_TRACE(limit);
    TempDir dir("small");
    const std::string path = dir / "x.vcd";
    Streams streams;
    streams.file_size_limit = limit;
    const Outcome run = Sim({"--trace", path}, streams);
    EXPECT_TRUE(run.exited) << "killed by signal " << run.signal;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
              "tolvik-sim: writing the trace " + path + " failed: " + std::strerror(EFBIG) + "\n");
    EXPECT_LT(run.out.size(), Full().out.size()) << "the run went on after the failed write";
    EXPECT_TRUE(Full().out.starts_with(run.out));
    const std::string vcd = ReadFile(path);
    EXPECT_EQ(vcd.size(), static_cast<size_t>(limit));
    EXPECT_TRUE(Full().vcd.starts_with(vcd));
  }
}

TEST(TolvikSim, ALostLogStopsTheRunWithExitCode1) {
  const struct {
    const char* what;
    Output error;
  } cases[] = {{"/dev/full", Output::kDevFull}, {"reader gone", Output::kBrokenPipe}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("lost");
    Streams streams;
    streams.error = c.error;
    const Outcome run = Sim({"--log", "--trace", dir / "t.vcd"}, streams);
    EXPECT_TRUE(run.exited) << "killed by signal " << run.signal;
    EXPECT_EQ(run.exit_code, 1);
    // The first transaction ends before the first row; its line was the one lost.
    EXPECT_EQ(run.out, "");
    const testing_support::ReadTrace trace = ReadVcd(ReadFile(dir / "t.vcd"));
    ASSERT_TRUE(trace.valid) << trace.problem;
    EXPECT_TRUE(trace.transactions.empty());
    EXPECT_GT(trace.steps, 0u);
  }
}

}  // namespace
