#include "console/demonstration.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/tolvik_sim.h"
#include "driver/i2cdriver1.h"
#include "gtest/gtest.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/subprocess.h"
#include "textio/stop_signals.h"
#include "textio/text_out.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/ports.h"

namespace {

using Lines = std::vector<std::string>;
using Stages = std::vector<Lines>;  // what came before each wait, and after the last

const std::string kNoAnswer = "IC antwoordt niet.";
constexpr const char* kWait = "<Enter>";

// The driver's state lives as long as the process; each run starts it as a fresh one would.
void FreshProcess() {
  i2cdriver1::ReadBuffer.Clear();
  i2cdriver1::AnalogValues = {};
  console::OutputVoltage = 0;
}

// Captures standard output in a memory file for the length of one run.
class Capture {
 public:
  Capture() : fd_(::memfd_create("transcript", 0)), out_(fd_) { textio::SetOut(&out_); }
  ~Capture() {
    textio::SetOut(nullptr);
    ::close(fd_);
  }
  std::string Text() {
    out_.Flush();
    return console_test::ReadFile("/proc/self/fd/" + std::to_string(fd_));
  }

 private:
  int fd_;
  textio::TextOut out_;
};

// The demonstration as tolvik-sim runs it, with a marker line where each wait was.
std::string Transcript(tolvik::sim::Board& board, std::ostream* trace = nullptr) {
  FreshProcess();
  if (trace != nullptr) board.StartTrace(*trace);
  Capture capture;
  console::StartUp(tolvik::sim::PortWorld(board, "COM1").Opener(), "test");
  console::Demonstration([] { textio::Out().Line(kWait); });
  return capture.Text();
}

std::string Transcript(const tolvik::sim::BoardOptions& options) {
  tolvik::sim::Board board(options);
  return Transcript(board);
}

Stages Split(const std::string& text) {
  Stages stages(1);
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t end = text.find("\r\n", begin);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without CR LF: " << text.substr(begin);
      break;
    }
    const std::string line = text.substr(begin, end - begin);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    if (line == kWait) {
      stages.emplace_back();
    } else {
      stages.back().push_back(line);
    }
    begin = end + 2;
  }
  return stages;
}

Lines Repeat(int times, const Lines& lines) {
  Lines all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), lines.begin(), lines.end());
  return all;
}

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Lines Samples(int value) {
  Lines rows;
  for (int k = 1; k <= 20; ++k) {
    char row[16];
    std::snprintf(row, sizeof row, "%3d%3d", k, value);
    rows.push_back(row);
  }
  return rows;
}

// The run on a board as it comes: expander latch 0xFF, inputs at 0.50, 1.50, 2.50, 3.50 V.
// After the running light and the clearing of bit 0 the pins read 0xFE = 254. An input at V
// volts converts to round(V x 255 / 4) and shows as that code x 4 / 255: 32, 96, 159, 223 give
// 0.50, 1.51, 2.49, 3.50.
Stages DefaultStages() {
  const Lines channels = {"Channel:  0  0.50", "Channel:  1  1.51", "Channel:  2  2.49",
                          "Channel:  3  3.50"};
  return {
      {},
      Lines{"in-uitgangen lezen en opslaan"} + Samples(254),
      {"schrijven analoge waarde: 2.00 volt"},
      Lines{"lezen analoge spanningen van keuze channel"} + channels,
      Lines{"lezen analoge spanningen, alle vier kanalen automatisch"} + channels,
      Repeat(10, {"Channel:  0  0.50"}),
      Lines{"voorbeeld function LeesEnSchrijf(channel,stuurspanning)"} +
          Repeat(10, {"Channel : 0 0.50 volt"}),
      {},
  };
}

// No expander: 13 read-modify-writes before the first wait, each a read address and the two
// bytes of a write, none answered; then the unanswered address of the sample read. A released
// SDA reads as 1, so every sample is 255.
void WithoutExpander(Stages& stages) {
  stages[0] = Repeat(39, {kNoAnswer});
  stages[1] = Lines{"in-uitgangen lezen en opslaan", kNoAnswer} + Samples(255);
}

// No converter: three bytes of the output write, then three written bytes and a read address
// for each reading, which comes back as 0xFF, 4.00 V.
void WithoutConverter(Stages& stages) {
  const Lines four = Repeat(4, {kNoAnswer});
  Lines rows;
  for (int channel = 0; channel <= 3; ++channel) {
    rows.push_back("Channel:  " + std::to_string(channel) + "  4.00");
  }
  stages[2] = Lines{"schrijven analoge waarde: 2.00 volt"} + Repeat(3, {kNoAnswer});
  stages[3] = {"lezen analoge spanningen van keuze channel"};
  for (const std::string& row : rows) stages[3] = stages[3] + four + Lines{row};
  stages[4] = Lines{"lezen analoge spanningen, alle vier kanalen automatisch"} + four + rows;
  stages[5] = Repeat(10, four + Lines{"Channel:  0  4.00"});
  stages[6] = Lines{"voorbeeld function LeesEnSchrijf(channel,stuurspanning)"} +
              Repeat(10, four + Lines{"Channel : 0 4.00 volt"});
}

TEST(Demonstration, EachStageBetweenItsWaits) {
  struct Case {
    const char* name;
    tolvik::sim::BoardOptions options;
    Stages expected;
  };
  std::vector<Case> cases;
  cases.push_back({"default board", {}, DefaultStages()});
  {
    Case c{"no expander", {}, DefaultStages()};
    c.options.expander_present = false;
    WithoutExpander(c.expected);
    cases.push_back(c);
  }
  {
    Case c{"no converter", {}, DefaultStages()};
    c.options.converter_present = false;
    WithoutConverter(c.expected);
    cases.push_back(c);
  }
  {
    Case c{"empty bus", {}, DefaultStages()};
    c.options.expander_present = false;
    c.options.converter_present = false;
    WithoutExpander(c.expected);
    WithoutConverter(c.expected);
    cases.push_back(c);
  }
  // A pin held low reads 0, is written back 0 by every read-modify-write, and samples as 0.
  const struct {
    uint8_t held;
    int sample;
  } pins[] = {{0x80, 0x7E}, {0x20, 0xDE}, {0x06, 0xF8}, {0x01, 0xFE}, {0xFF, 0x00}};
  for (const auto& pin : pins) {
    Case c{"pins held low", {}, DefaultStages()};
    c.options.pins_held_low = pin.held;
    c.expected[1] = Lines{"in-uitgangen lezen en opslaan"} + Samples(pin.sample);
    cases.push_back(c);
  }
  // Each input in its own row of stages B and C; channel 0 also in the rows of D and E.
  // 3.2 V is code 204 exactly; 0.1 V is 6.375, code 6, 0.094 V; 1.03 V is 65.66, code 66,
  // 1.035 V.
  {
    Case c{"inputs set", {}, DefaultStages()};
    c.options.ain = {3.2, 0.1, 4.0, 1.03};
    const Lines channels = {"Channel:  0  3.20", "Channel:  1  0.09", "Channel:  2  4.00",
                            "Channel:  3  1.04"};
    c.expected[3] = Lines{"lezen analoge spanningen van keuze channel"} + channels;
    c.expected[4] = Lines{"lezen analoge spanningen, alle vier kanalen automatisch"} + channels;
    c.expected[5] = Repeat(10, {"Channel:  0  3.20"});
    c.expected[6] = Lines{"voorbeeld function LeesEnSchrijf(channel,stuurspanning)"} +
                    Repeat(10, {"Channel : 0 3.20 volt"});
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    const Stages stages = Split(Transcript(c.options));
    ASSERT_EQ(stages.size(), 8u) << c.name << ": seven waits";
    for (size_t i = 0; i < stages.size(); ++i) {
      EXPECT_EQ(stages[i], c.expected[i]) << c.name << ", before wait " << i + 1;
    }
  }
}

TEST(Demonstration, ModemInputsOnChangeNothing) {
  const std::string plain = Transcript(tolvik::sim::BoardOptions{});
  tolvik::sim::BoardOptions options;
  for (const auto& lines : {std::array{true, false, false}, std::array{true, true, true}}) {
    options.dsr = lines[0];
    options.ring = lines[1];
    options.dcd = lines[2];
    EXPECT_EQ(Transcript(options), plain);
  }
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (const uint8_t b : bytes) {
    char two[4];
    std::snprintf(two, sizeof two, "%s%02X", text.empty() ? "" : " ", b);
    text += two;
  }
  return text;
}

// Each transaction as "bytes / answers": A for acknowledged, N for not, P when stopped.
std::string Shape(const tolvik::wire::Transaction& t) {
  std::string answers;
  for (const bool acked : t.acked) answers += acked ? 'A' : 'N';
  return Hex(t.bytes) + " / " + answers + (t.stopped ? " P" : "");
}

TEST(Demonstration, PutsTheseTransactionsOnTheWire) {
  // The running light as read-modify-writes of a port that reads back what was written:
  // set 0, 1, 2, 3; clear 0; set 0; clear and set 1, 2, 3; and clear 0 once more.
  const uint8_t written[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFD,
                             0xFF, 0xFB, 0xFF, 0xF7, 0xFF, 0xFE};
  std::vector<std::string> expected;
  uint8_t pins = 0xFF;
  for (const uint8_t value : written) {
    expected.push_back(Hex({0x41, pins}) + " / AN P");
    expected.push_back(Hex({0x40, value}) + " / AA P");
    pins = value;
  }
  // Twenty samples acknowledged, and a twenty-first clocked only to end the read.
  std::vector<uint8_t> samples(22, 0xFE);
  samples[0] = 0x41;
  expected.push_back(Hex(samples) + " / A" + std::string(20, 'A') + "N P");
  expected.push_back("90 40 7F / AAA P");
  const char* channel[] = {"20", "60", "9F", "DF"};  // codes 32, 96, 159, 223
  // Each read's first byte is the conversion before it, the one the previous read's last
  // acknowledge started: 0x80 after power-up, then the channel read last.
  const char* previous[] = {"80", "20", "60", "9F"};
  for (int c = 0; c < 4; ++c) {
    expected.push_back("90 0" + std::to_string(c) + " FF / AAA P");
    expected.push_back(std::string("91 ") + previous[c] + " " + channel[c] + " / AAN P");
  }
  expected.push_back("90 04 00 / AAA P");
  // Stepping on after each conversion: the address's acknowledge samples 0, the master's four
  // 1, 2, 3 and 0 again; 0, 1, 2, 3 go out, and the closing not-acknowledge samples nothing,
  // so the last conversion, of channel 0, is the stale byte of the next read.
  expected.push_back("91 DF 20 60 9F DF / AAAAAN P");
  for (int i = 0; i < 10; ++i) {
    expected.push_back("90 00 FF / AAA P");
    expected.push_back("91 20 20 / AAN P");
  }
  for (int i = 0; i < 10; ++i) {
    expected.push_back("90 40 BF / AAA P");
    expected.push_back("91 20 20 / AAN P");
  }

  tolvik::sim::Board board;
  Transcript(board);
  std::vector<std::string> seen;
  for (const tolvik::wire::Transaction& t : board.monitor().transactions())
    seen.push_back(Shape(t));
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(board.monitor().violations().empty());
}

// Of all the demonstration's transactions the monitor warns of one: the read of all four
// inputs, which auto-increments with the analog output off (control 0x04).
TEST(Demonstration, WarnsOnlyOfTheAutoIncrementReadWithTheOutputOff) {
  tolvik::sim::Board board;
  Transcript(board);
  const std::vector<tolvik::wire::Transaction>& wire = board.monitor().transactions();
  ASSERT_EQ(wire.size(), 78u);
  for (size_t i = 0; i < wire.size(); ++i) {
    if (i == 37) continue;
    EXPECT_TRUE(wire[i].warnings.empty()) << i << ": " << tolvik::wire::Format(wire[i]);
  }
  EXPECT_EQ(Shape(wire[36]), "90 04 00 / AAA P");
  EXPECT_EQ(Shape(wire[37]), "91 DF 20 60 9F DF / AAAAAN P");
  const std::string warning =
      "converter auto-increments with its analog output off: on the internal oscillator its "
      "conversions can go wrong";
  EXPECT_EQ(wire[37].warnings, std::vector<std::string>{warning});
  ASSERT_EQ(board.monitor().warnings().size(), 1u);
  EXPECT_TRUE(board.monitor().warnings()[0].ends_with(": " + warning));
  EXPECT_TRUE(board.monitor().violations().empty());
}

TEST(Demonstration, TraceHasOneStepPerPlatformCall) {
  tolvik::sim::Board board;
  std::ostringstream trace;
  Transcript(board, &trace);
  std::istringstream in(trace.str());
  std::string line;
  bool scl = false, sda = false, definitions_ended = false;
  long steps = -1;
  while (std::getline(in, line)) {
    if (!definitions_ended) {
      scl = scl || line.find(" SCL $end") != std::string::npos;
      sda = sda || line.find(" SDA $end") != std::string::npos;
      definitions_ended = line == "$enddefinitions $end";
    } else if (!line.empty() && line[0] == '#') {
      ASSERT_EQ(line, "#" + std::to_string(steps + 1)) << "time steps one by one";
      ++steps;
    }
  }
  EXPECT_TRUE(scl && sda && definitions_ended);
  EXPECT_GT(steps, 0);
  // The last step is the close, one after the last call's.
  EXPECT_EQ(static_cast<uint64_t>(steps), board.monitor().calls().total() + 1);
}

// The board's port, which sends the process a stop signal from inside one platform call, as a
// person's Ctrl+C comes in the middle of whatever the bus is doing.
class SignalAtCall final : public tolvik::serial::Port {
 public:
  SignalAtCall(std::unique_ptr<tolvik::serial::Port> port, const tolvik::sim::Board& board,
               uint64_t call)
      : port_(std::move(port)), board_(board), call_(call) {}
  void SetBreak(bool on) override {
    port_->SetBreak(on);
    Count();
  }
  void SetDtr(bool on) override {
    port_->SetDtr(on);
    Count();
  }
  std::optional<uint8_t> ModemStatus() override {
    const std::optional<uint8_t> word = port_->ModemStatus();
    Count();
    return word;
  }

 private:
  void Count() {
    if (board_.monitor().calls().total() == call_) ::raise(SIGINT);
  }

  std::unique_ptr<tolvik::serial::Port> port_;
  const tolvik::sim::Board& board_;
  uint64_t call_;
};

// The demonstration with a stop signal in the middle of the transaction at index stopped_in:
// exit code 0 when the run ended with Stopped, once that transaction was whole and before the
// next began, with standard output as the whole run's up to there; what differed on standard
// error otherwise.
void StopInTransaction(size_t stopped_in, uint64_t at_call, const std::string& expected_out,
                       const std::vector<tolvik::wire::Transaction>& whole_run) {
  textio::CatchStopSignals();
  tolvik::sim::Board board;
  const tolvik::serial::Opener board_opener = tolvik::sim::PortWorld(board, "COM1").Opener();
  const tolvik::serial::Opener opener = [&](std::string_view name) {
    tolvik::serial::OpenResult result = board_opener(name);
    if (result.ok()) {
      result.port = std::make_unique<SignalAtCall>(std::move(result.port), board, at_call);
    }
    return result;
  };
  FreshProcess();
  Capture capture;
  bool stopped = false;
  try {
    console::StartUp(opener, "test");
    console::Demonstration([] { textio::Out().Line(kWait); });
  } catch (const textio::Stopped& stop) {
    stopped = stop.signal == SIGINT;
  }
  const std::string out = capture.Text();
  const std::vector<tolvik::wire::Transaction>& seen = board.monitor().transactions();
  std::string wrong;
  if (!stopped) wrong += "the run was not stopped; ";
  if (out != expected_out) wrong += "standard output: \"" + out + "\"; ";
  if (seen.size() != stopped_in + 1 || !std::equal(seen.begin(), seen.end(), whole_run.begin())) {
    wrong += std::to_string(seen.size()) + " transactions; ";
  }
  if (board.monitor().state() != tolvik::wire::Monitor::State::kFindStart)
    wrong += "the bus not idle; ";
  std::fputs(wrong.c_str(), stderr);
  std::_Exit(wrong.empty() ? 0 : 1);
}

TEST(DemonstrationDeathTest, AStopSignalEndsTheRunOnceTheTransactionUnderWayIsWhole) {
  // Where each transaction of the whole run ends, in platform calls, and what it prints.
  tolvik::sim::Board board;
  std::vector<uint64_t> ends;
  board.SetTransactionObserver(
      [&](const tolvik::wire::Transaction&) { ends.push_back(board.monitor().calls().total()); });
  const std::string whole = Transcript(board);
  const std::vector<tolvik::wire::Transaction> wire = board.monitor().transactions();
  ASSERT_EQ(ends.size(), 78u);

  const Stages stages = DefaultStages();
  // What the whole run prints before the stage's line, with the marker of each wait.
  const auto printed = [&stages](size_t stage, size_t lines) {
    std::string text;
    for (size_t s = 0; s < stage; ++s) {
      for (const std::string& line : stages[s]) text += line + "\r\n";
      text += std::string(kWait) + "\r\n";
    }
    for (size_t l = 0; l < lines; ++l) text += stages[stage][l] + "\r\n";
    return text;
  };
  const struct {
    const char* what;
    size_t transaction;
    std::string out;
  } cases[] = {
      {"the running light's first read", 0, ""},
      // The rows come out after the read; the output line is printed before its write, which
      // never begins.
      {"the read of twenty samples", 26, printed(2, 1)},
      // Stage B's channel 1: its control byte written, its reading never made.
      {"the write before a reading", 30, printed(3, 2)},
      {"the reading itself", 31, printed(3, 3)},
  };
  ASSERT_TRUE(whole.starts_with(printed(3, 3)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t begin = c.transaction == 0 ? 0 : ends[c.transaction - 1];
    const uint64_t at_call = (begin + ends[c.transaction]) / 2;
    EXPECT_EXIT(StopInTransaction(c.transaction, at_call, c.out, wire), testing::ExitedWithCode(0),
                "");
  }
}

using test_support::StderrCapture;

TEST(StartUp, SaysOnStandardErrorWhyCom1DidNotOpenAndRunsOnRegardless) {
  std::string asked;
  const tolvik::serial::Opener denied = [&asked](std::string_view name) {
    asked = name;
    return tolvik::serial::Failed(tolvik::serial::OpenError::kPermission, "/dev/ttyS0", EACCES);
  };
  std::string transcript;
  std::string said;
  {
    StderrCapture err;
    FreshProcess();
    Capture capture;
    console::StartUp(denied, "tolvik");
    console::Demonstration([] { textio::Out().Line(kWait); });
    transcript = capture.Text();
    said = err.Text();
  }
  EXPECT_EQ(asked, "COM1");
  EXPECT_EQ(said,
            "tolvik: COM1 (/dev/ttyS0) kan niet geopend worden: geen toegang; voeg de gebruiker "
            "toe aan de groep dialout (Permission denied)\n");
  // A port that is not there answers nothing, just like a bus with nothing on it; standard
  // output carries the run and no word of the failure.
  tolvik::sim::BoardOptions empty;
  empty.expander_present = false;
  empty.converter_present = false;
  EXPECT_EQ(transcript, Transcript(empty));

  StderrCapture quiet;
  tolvik::sim::Board board;
  Transcript(board);
  EXPECT_EQ(quiet.Text(), "");
}

TEST(StartUp, OpensThePortGivenAndNamesItInWhatItSays) {
  using Role = tolvik::sim::PortWorld::Role;
  const struct {
    const char* port;
    Role role;
    long vanish_after;  // 0: never
    const char* said;
  } cases[] = {
      {"/dev/ttyUSB0", Role::kBoard, 0, ""},
      {"/dev/ttyUSB0", Role::kBusy, 0,
       "tolvik: /dev/ttyUSB0 (/dev/ttyUSB0) kan niet geopend worden: in gebruik door een ander "
       "proces (Resource temporarily unavailable)\n"},
      {"/dev/ttyACM0", Role::kMissing, 0,
       "tolvik: /dev/ttyACM0 (/dev/ttyACM0) kan niet geopend worden: het apparaat bestaat niet "
       "(No such file or directory)\n"},
      // Gone after the open's own calls and a few hundred line calls: said once, at the wait.
      {"com2", Role::kBoard, 300,
       "tolvik: com2 (/dev/ttyS1) werkt niet meer: Input/output error\n"},
  };
  tolvik::sim::BoardOptions empty;
  empty.expander_present = false;
  empty.converter_present = false;
  const std::string no_port = Transcript(empty);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.port) + ", " + c.said);
    tolvik::sim::Board board;
    tolvik::sim::PortWorld world(board.adapter());
    // The board also hangs on COM1, the port a start-up that ignored its name would open.
    world.Place("COM1", Role::kBoard);
    world.Place(c.port, c.role, c.vanish_after);
    std::string transcript;
    std::string said;
    bool worked = false;
    {
      StderrCapture err;
      FreshProcess();
      Capture capture;
      console::StartUp(world.Opener(), "tolvik", c.port);
      console::Demonstration([] { textio::Out().Line(kWait); });
      transcript = capture.Text();
      said = err.Text();
      worked = console::PortWorked();
      i2cdriver1::PortHandle =
          std::make_unique<tolvik::serial::NullPort>();  // before the world goes
    }
    EXPECT_EQ(world.tried(), std::vector<std::string>{c.port});
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(worked, std::string_view(c.said).empty());
    if (c.role == Role::kBoard && c.vanish_after == 0) {
      tolvik::sim::Board fresh;
      EXPECT_EQ(transcript, Transcript(fresh));
    } else if (c.role != Role::kBoard) {
      EXPECT_EQ(transcript, no_port);
    }
  }
}

}  // namespace
