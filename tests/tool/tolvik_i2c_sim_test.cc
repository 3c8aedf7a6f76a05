// tolvik-i2c-sim as a person or a script runs it: how its results, its question, its trace and
// its log meet standard streams that fail, terminals, and stop signals.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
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
using testing_support::ReadVcd;

Outcome Sim(const std::vector<std::string>& args, const Streams& streams = {}) {
  return Run(TOLVIK_I2C_SIM, args, streams);
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A pseudo-terminal for standard input, as a person's: the program asks on it, and what is
// typed at its other end is the answer.
class Terminal {
 public:
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
      const char* name = ::ptsname(master_);
      if (name != nullptr) path_ = name;
    }
  }
  ~Terminal() {
    if (master_ >= 0) ::close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  const std::string& path() const { return path_; }
  void Type(const std::string& text) {
    ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

 private:
  int master_ = -1;
  std::string path_;
};

constexpr char kQuestion[] =
    "WARNING! This program can confuse your I2C bus, cause data loss and worse!\n"
    "I will probe file /dev/ttyS0.\n"
    "I will probe address range 0x08-0x77.\n"
    "Continue? [Y/n] ";

TEST(TolvikI2cSim, AsksOnATerminalAndGoesOnOrStopsAsTheAnswerSays) {
  const struct {
    const char* typed;
    bool grid;
  } cases[] = {{"y\n", true}, {"\n", true}, {"n\n", false}, {"nee\n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Terminal terminal;
    ASSERT_FALSE(terminal.path().empty());
    Streams streams;
    streams.input_path = terminal.path();
    Process sim(TOLVIK_I2C_SIM, {"--log", "detect", "COM1"}, streams);
    ASSERT_TRUE(sim.WaitUntilWaiting());
    terminal.Type(c.typed);
    const Outcome run = sim.Wait();
    // Said no, the run ends as asked for: no failure.
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.err.starts_with(kQuestion)) << run.err;
    EXPECT_EQ(run.out.starts_with("     0  1  2"), c.grid) << run.out;
    if (!c.grid) {
      EXPECT_EQ(run.out, "");
      // The answer and its line end are the terminal's echo, not the program's output.
      EXPECT_NE(run.err.find("[Y/n] Aborting on user request.\n"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(" 0 platform calls"), std::string::npos) << "nothing driven";
    }
  }
}

// Without a terminal the answer is read from standard input all the same, as a script gives it;
// at its end nothing runs. check and recover still run without a terminal only with -y.
TEST(TolvikI2cSim, WithoutATerminalTheAnswerComesFromStandardInput) {
  const std::string asked =
      "WARNING! This program can confuse your I2C bus, cause data loss and worse!\n"
      "I will write to device file /dev/ttyS0, chip address 0x20,\n"
      "data 0x00, mode byte.\n"
      "Continue? [Y/n] ";
  Streams piped;
  piped.input = "y\n";
  const Outcome ran = Sim({"--log", "set", "COM1", "0x20", "0x00"}, piped);
  EXPECT_EQ(ran.exit_code, 0);
  EXPECT_EQ(ran.out, "");
  EXPECT_TRUE(ran.err.starts_with(asked + "S 0x20 W A | 00 A | P\n")) << ran.err;
  const Outcome ended = Sim({"--log", "set", "COM1", "0x20", "0x00"});
  EXPECT_EQ(ended.exit_code, 0);
  EXPECT_TRUE(ended.err.starts_with(asked + "Aborting on user request.\n")) << ended.err;
  EXPECT_NE(ended.err.find(" 0 transactions"), std::string::npos) << ended.err;
  const Outcome refused = Sim({"check"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "Error: not run: there is no terminal to ask for confirmation; give -y to run "
            "without asking\n");
  const Outcome checked = Sim({"check", "-y"});
  EXPECT_EQ(checked.exit_code, 0) << checked.err;
}

TEST(TolvikI2cSim, AStopSignalAtTheQuestionFinishesTraceAndLogThenEndsByTheSignal) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    Terminal terminal;
    TempDir dir("stopped");
    Streams streams;
    streams.input_path = terminal.path();
    Process sim(TOLVIK_I2C_SIM, {"--log", "--trace", dir / "t.vcd", "detect", "COM1"}, streams);
    ASSERT_TRUE(sim.WaitUntilWaiting());
    sim.Signal(signal);
    const Outcome run = sim.Wait();
    EXPECT_FALSE(run.exited) << "exit code " << run.exit_code;
    EXPECT_EQ(run.signal, signal);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string(kQuestion) +
                           "tolvik-i2c-sim: 0 platform calls (break 0 on, 0 off; DTR 0 on, 0 off; "
                           "modem status 0), 0 transactions, 0 protocol violations, 0 warnings\n");
    const testing_support::ReadTrace trace = ReadVcd(ReadFile(dir / "t.vcd"));
    EXPECT_TRUE(trace.valid) << trace.problem;
    EXPECT_EQ(trace.steps, 1u) << "the closing step alone";
  }
}

// A stop in the middle of a long read ends it within the byte under way: the chip gets its
// not-acknowledge and the STOP, the monitor sees one whole transaction, and what was read is
// said on standard error, never as a result on standard output.
TEST(TolvikI2cSim, AStopSignalInATransferEndsItWithinTheByteUnderWay) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    TempDir dir("cut");
    const std::string path = dir / "t.vcd";
    // Two messages of 2000 bytes, some 29 calls a byte at 100 us each: 12 s in all.
    Process sim(TOLVIK_I2C_SIM, {"--real-time", "--call-us", "100", "--trace", path, "--log",
                                 "transfer", "-y", "COM1", "r2000@0x20", "r2000"});
    // The trace goes out in blocks: this step is on disk once the read is well under way.
    ASSERT_TRUE(sim.WaitUntilFileHas(path, "\n#2000\n"));
    sim.Signal(signal);
    const Outcome run = sim.Wait();
    EXPECT_FALSE(run.exited) << "exit code " << run.exit_code;
    EXPECT_EQ(run.signal, signal);
    EXPECT_EQ(run.out, "");

    const std::vector<std::string> err = LinesOf(run.err);
    ASSERT_EQ(err.size(), 4u) << run.err;
    // The log's one transaction: bytes acknowledged, the last one not, and the STOP.
    const std::string& wire = err[0];
    ASSERT_TRUE(wire.starts_with("S 0x20 R A | FF A | ")) << wire.substr(0, 200);
    ASSERT_TRUE(wire.ends_with(" | FF N | P")) << wire.substr(wire.size() - 200);
    size_t bytes = 0;
    for (size_t at = 0; (at = wire.find(" | FF ", at)) != std::string::npos; ++at) ++bytes;
    EXPECT_GT(bytes, 1u);
    EXPECT_LT(bytes, 2000u) << "the first message ran to its end";
    EXPECT_EQ(err[1], "tolvik-i2c-sim: the transfer was stopped after byte " +
                          std::to_string(bytes) +
                          " of message 1 (2000 bytes), which ended there "
                          "with a not-acknowledge and the STOP; the bytes read until then:");
    std::string read;
    for (size_t i = 0; i < bytes; ++i) read += i == 0 ? "0xff" : " 0xff";
    EXPECT_EQ(err[2], read);
    EXPECT_NE(err[3].find(" 1 transactions, 0 protocol violations, 0 warnings"), std::string::npos)
        << err[3];

    const testing_support::ReadTrace trace = ReadVcd(ReadFile(path));
    ASSERT_TRUE(trace.valid) << trace.problem;
    EXPECT_EQ(trace.transactions, std::vector<std::string>{wire});
  }
}

// A result that cannot be written is a failure, and the run stops at its next transaction, the
// trace and the log finished.
TEST(TolvikI2cSim, AResultThatCannotBeWrittenIsAFailureThatStopsTheRun) {
  const struct {
    const char* name;
    Output output;
    std::string reason;
  } cases[] = {
      {"/dev/full", Output::kDevFull, "No space left on device"},
      {"closed", Output::kClosed, "Bad file descriptor"},
      {"reader gone", Output::kBrokenPipe, "Broken pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("result");
    Streams streams;
    streams.output = c.output;
    const Outcome run =
        Sim({"--log", "--trace", dir / "t.vcd", "dump", "-y", "COM1", "0x20", "b"}, streams);
    EXPECT_TRUE(run.exited) << "killed by signal " << run.signal;
    EXPECT_EQ(run.exit_code, 1);
    const std::vector<std::string> err = LinesOf(run.err);
    ASSERT_GE(err.size(), 2u);
    EXPECT_EQ(err[err.size() - 2],
              "Error: writing the result to standard output failed: " + c.reason);
    // The header could not go out: the first register's read is the last transaction.
    EXPECT_NE(err.back().find(" 1 transactions, 0 protocol violations"), std::string::npos)
        << err.back();
    const testing_support::ReadTrace trace = ReadVcd(ReadFile(dir / "t.vcd"));
    EXPECT_TRUE(trace.valid) << trace.problem;
    EXPECT_EQ(trace.transactions.size(), 1u);
  }
}

// The rows read before the trace failed are on standard output, whole; no more are read.
TEST(TolvikI2cSim, AFailedTraceWriteStopsTheRun) {
  TempDir dir("small");
  const std::string path = dir / "x.vcd";
  Streams streams;
  streams.file_size_limit = 20000;
  const Outcome run = Sim({"--trace", path, "dump", "-y", "COM1", "0x20", "b"}, streams);
  EXPECT_TRUE(run.exited) << "killed by signal " << run.signal;
  EXPECT_EQ(run.exit_code, 1);
  const std::vector<std::string> rows = LinesOf(run.out);
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(rows.size(), 17u) << "the dump went on";
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].size(), 71u) << rows[i];
  EXPECT_EQ(run.err, "tolvik-i2c-sim: writing the trace " + path +
                         " failed: " + std::strerror(EFBIG) + "\n");
  EXPECT_EQ(ReadFile(path).size(), 20000u);
}

TEST(TolvikI2cSim, ALostLogStopsTheRunWithExitCode1) {
  for (const Output error : {Output::kDevFull, Output::kBrokenPipe}) {
    SCOPED_TRACE(static_cast<int>(error));
    TempDir dir("lost");
    Streams streams;
    streams.error = error;
    const Outcome run = Sim({"--log", "--trace", dir / "t.vcd", "detect", "-y", "COM1"}, streams);
    EXPECT_TRUE(run.exited) << "killed by signal " << run.signal;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n") << "no row";
    // Stopped at the first checkpoint after the first line was lost: one probe made.
    const testing_support::ReadTrace trace = ReadVcd(ReadFile(dir / "t.vcd"));
    ASSERT_TRUE(trace.valid) << trace.problem;
    EXPECT_EQ(trace.transactions.size(), 1u);
  }
}

TEST(TolvikI2cSim, RefusesWhatItCannotUseBeforeAnythingRuns) {
  TempDir dir("refused");
  const std::string unwritten = dir / "unwritten.vcd";
  // The program's own options: exit code 2.
  const std::vector<std::vector<std::string>> options = {
      {},
      {"bogus"},
      {"--bogus", "detect", "-y", "COM1"},
      {"--port", "ttyS0", "check", "-y"},
      {"--device", "converter@0x50", "detect", "-y", "COM1"},
      {"--sda-held", "never", "detect", "-y", "COM1"},
      {"--trace", "/dev/null", "detect", "-y", "COM1"},
      {"--trace", dir / "missing/x.vcd", "detect", "-y", "COM1"},
      // Real time's own options act only in real time, the trace's time only on a trace.
      {"--khz", "50", "detect", "-y", "COM1"},
      {"--converter", "ch342", "detect", "-y", "COM1"},
      {"--trace-time", "real", "detect", "-y", "COM1"},
      {"--real-time", "--call-us", "x", "detect", "-y", "COM1"},
      {"--real-time", "--khz", "500", "detect", "-y", "COM1"},
      {"--trace", unwritten, "--trace-time", "ns", "detect", "-y", "COM1"},
  };
  // The command's words, as the Linux I2C tools refuse them: exit code 1.
  const std::vector<std::vector<std::string>> words = {
      {"detect", "-y", "--bogus", "COM1"},
      {"get", "-y"},
      {"get", "-y", "COM1", "0x78"},
      {"set", "-y", "COM1", "0x20", "0x10", "0x100"},
      {"transfer", "-y", "COM1", "w2@0x20", "1"},
      {"dump", "-y", "COM1", "0x20", "x"},
      {"--trace", unwritten, "get", "-y", "COM1", "0x80"},
  };
  for (const auto& [cases, code] : {std::pair{options, 2}, std::pair{words, 1}}) {
    for (const std::vector<std::string>& args : cases) {
      std::string shown;
      for (const std::string& arg : args) shown += " " + arg;
      SCOPED_TRACE(shown);
      const Outcome run = Sim(args);
      EXPECT_EQ(run.exit_code, code);
      EXPECT_EQ(run.out, "");
      EXPECT_FALSE(run.err.empty());
    }
  }
  // A usage error of the command is found before the trace is made.
  EXPECT_NE(::access(unwritten.c_str(), F_OK), 0);
}

// An empty value is refused, never filled with the next word; a file is never written where
// the run's own output or a serial device is. Each run is in a folder of its own, which must
// stay empty.
TEST(TolvikI2cSim, RefusesAnEmptyValueAndAFileItMustNotWriteInOneWording) {
  const std::string kTry = "\nTry 'tolvik-i2c-sim --help'.\n";
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"--trace=", "--log", "get", "-y", "COM1", "0x20"},
       "tolvik-i2c-sim: --trace needs a file name" + kTry},
      {{"--trace=", "get", "get", "-y", "COM1", "0x20"},
       "tolvik-i2c-sim: --trace needs a file name" + kTry},
      {{"--trace"}, "tolvik-i2c-sim: --trace needs a value" + kTry},
      {{"--log", "--log", "get", "-y", "COM1", "0x20"}, "tolvik-i2c-sim: --log given twice" + kTry},
      {{"--log=", "get", "-y", "COM1", "0x20"}, "tolvik-i2c-sim: --log takes no value" + kTry},
      {{"--port=", "check", "-y"},
       "tolvik-i2c-sim: --port: expected COMn (n from 1) or a path under /dev/, got ''" + kTry},
      {{"--device=", "get", "-y", "COM1", "0x20"},
       "tolvik-i2c-sim: --device: expected KIND@ADDR, KIND expander, converter, 24c02, 24c32 or "
       "lm75, got ''" +
           kTry},
      {{"-y"},
       "tolvik-i2c-sim: no command given; tolvik-i2c-sim takes one of these: detect, get, "
       "set, dump, transfer, check, recover" +
           kTry},
      {{"--trace", "/dev/serial/by-id/usb-converter-if00-port0", "detect", "-y", "COM1"},
       "tolvik-i2c-sim: cannot write the trace /dev/serial/by-id/usb-converter-if00-port0: a "
       "serial "
       "device name\n"},
      {{"--trace", "/dev/stdout", "get", "-y", "COM1", "0x20"},
       "tolvik-i2c-sim: cannot write the trace /dev/stdout: the file standard output already is\n"},
      {{"--trace", "/dev/stderr", "get", "-y", "COM1", "0x20"},
       "tolvik-i2c-sim: cannot write the trace /dev/stderr: the file standard error already is\n"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += " " + arg;
    SCOPED_TRACE(shown);
    TempDir dir("refused");
    Streams streams;
    streams.folder = dir.path();
    const Outcome run = Sim(c.args, streams);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.said);
    EXPECT_EQ(console_test::ListFolder(dir.path()), std::vector<std::string>{});
  }
}

// The board is behind the port the run opens: I2CBUS's, or check's and recover's --port or
// TOLVIK_PORT.
TEST(TolvikI2cSim, TheBoardFollowsThePortAndTheVariable) {
  const Outcome run = Sim({"--log", "get", "-y", "/dev/ttyUSB0", "0x20"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "0xff\n");
  Streams streams;
  streams.environment = {{"TOLVIK_PORT", "/dev/ttyUSB0"}};
  EXPECT_EQ(Sim({"check", "-y"}, streams).exit_code, 0);
  streams.environment = {{"TOLVIK_PORT", ""}};
  EXPECT_EQ(Sim({"-y", "recover"}, streams).exit_code, 0);
  const Outcome help = Sim({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* word :
       {"--port", "--device", "--sda-held", "--cts-stuck", "--absent", "--ain", "--pin", "--lines",
        "--trace", "--log", "detect", "get", "set", "dump", "transfer", "check", "recover"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
}

// An EEPROM keeps what it holds between runs in its file: what one run writes the next reads,
// and a file that is no chip's is refused before anything runs, and left as it was.
TEST(TolvikI2cSim, AnEepromFileCarriesWhatOneRunWritesToTheNext) {
  TempDir dir("eeprom");
  const std::string file = dir / "chip.bin";
  const std::string device = "24c02@0x50=" + file;
  const Outcome write = Sim({"--device", device, "transfer", "-y", "COM1", "w5@0x50", "0x10",
                             "0xde", "0xad", "0xbe", "0xef"});
  ASSERT_EQ(write.exit_code, 0) << write.err;
  const std::string kept = ReadFile(file);
  ASSERT_EQ(kept.size(), 256u);
  EXPECT_EQ(kept.substr(0x10, 4), "\xde\xad\xbe\xef");
  EXPECT_EQ(kept[0x14], '\xff') << "erased where nothing was written";

  const Outcome read = Sim({"--device", device, "transfer", "-y", "COM1", "w1@0x50", "0x0f", "r6"});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_EQ(read.out, "0xff 0xde 0xad 0xbe 0xef 0xff\n");
  EXPECT_EQ(ReadFile(file), kept) << "a run that only reads leaves the same bytes";

  const std::string small = dir / "small.bin";
  {
    std::FILE* f = std::fopen(small.c_str(), "wb");
    std::fputs("too short", f);
    std::fclose(f);
  }
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& wrong : {small, dir.path(), fifo, std::string("/proc/self/status"),
                                   std::string("/sys/kernel/notes")}) {
    SCOPED_TRACE(wrong);
    const Outcome refused = Sim({"--device", "24c02@0x50=" + wrong, "detect", "-y", "COM1"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(refused.err.starts_with("tolvik-i2c-sim: --device 24c02@0x50=" + wrong + ": "))
        << refused.err;
  }
  EXPECT_EQ(ReadFile(small), "too short");
}

}  // namespace
