// A whole run of tolvik-i2c from its command line to its result, on the simulated board behind
// the port world: the usage errors, the question, the port that does not open or stops working.
#include "tool/app.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tolvik/sim/board.h"
#include "tolvik/sim/ports.h"
#include "tool/twin.h"

namespace tool_test {
namespace {

using Role = tolvik::sim::PortWorld::Role;
using tool::Result;

// The words as the command line gives them, read by the program's own parser.
tool::Invocation Parse(const std::vector<std::string>& args) {
  tool::Invocation invocation;
  CLI::App app{"", "tolvik-i2c"};
  tool::AddCommandLine(app, invocation);
  std::vector<const char*> argv = {"tolvik-i2c"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  app.parse(static_cast<int>(argv.size()), argv.data());
  return invocation;
}

struct Rig {
  explicit Rig(const tolvik::sim::BoardOptions& options = {})
      : board(options), world(board.adapter()) {
    world.Place("COM1", Role::kBoard);
  }

  Result Run(const std::vector<std::string>& args) {
    tool::Surroundings surroundings;
    surroundings.opener = world.Opener();
    surroundings.input_is_terminal = terminal;
    surroundings.ask = [this](std::string_view question) {
      questions.emplace_back(question);
      return answer;
    };
    surroundings.checkpoint = [this] { ++checkpoints; };
    surroundings.program = "tolvik-i2c";
    return tool::Run(Parse(args), surroundings);
  }

  tolvik::sim::Board board;
  tolvik::sim::PortWorld world;
  bool terminal = false;
  std::optional<std::string> answer;
  std::vector<std::string> questions;
  int checkpoints = 0;
};

TEST(ToolRun, AUsageErrorSaysWhatAndWhereToLookAndRunsNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"get", "-y", "0x80"},
       "Error: get: chip address '0x80' is out of range 0x08 to 0x77 (-a allows 0x00 to 0x7f)\n"
       "Try 'tolvik-i2c get --help'.\n"},
      {{"transfer", "-y", "x1@0x50"},
       "Error: transfer: 'x1@0x50' is not a message description: write {r|w}LENGTH[@ADDR], such "
       "as w1@0x50 or r8\nTry 'tolvik-i2c transfer --help'.\n"},
      {{"transfer", "-y", "w2@0x50", "0x100", "1"},
       "Error: transfer: message 1 (w2@0x50): data byte 1 '0x100' is out of range 0x00 to 0xff\n"
       "Try 'tolvik-i2c transfer --help'.\n"},
      {{"set", "0x50", "0x10", "0xzz"},
       "Error: set: value '0xzz' is not a number (write it in decimal, 0x hex or 0 octal)\n"
       "Try 'tolvik-i2c set --help'.\n"},
      {{"detect", "-q", "-r"},
       "Error: detect: -q and -r cannot be given together\nTry 'tolvik-i2c detect --help'.\n"},
      {{"dump", "-y", "0x50", "-r", "0x10"},
       "Error: dump -r: expected FIRST-LAST, such as 0x00-0x3f, got '0x10'\n"
       "Try 'tolvik-i2c dump --help'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    Rig rig;
    rig.terminal = true;
    rig.answer = "y";
    EXPECT_EQ(rig.Run(c.args), (Result{2, "", c.err}));
    EXPECT_TRUE(rig.questions.empty()) << "nothing asked";
    EXPECT_TRUE(rig.world.tried().empty()) << "no port opened";
  }
}

TEST(ToolRun, AsksAPersonRefusesAScriptAndGoesOnWithY) {
  struct Case {
    const char* name;
    bool yes;
    bool terminal;
    std::optional<std::string> answer;
    int code;
    std::string err;
    bool asked;
    bool ran;
  };
  const std::string refused =
      "Error: not run: there is no terminal to ask for confirmation; give -y to run without "
      "asking\n";
  const Case cases[] = {
      {"-y, a script", true, false, std::nullopt, 0, "", false, true},
      {"-y, a person", true, true, std::nullopt, 0, "", false, true},
      {"a script without -y", false, false, "y", 2, refused, false, false},
      {"a person who says yes", false, true, "y", 0, "", true, true},
      {"a person who presses Enter", false, true, "", 0, "", true, true},
      {"a person who says no", false, true, "n", 1, "Error: not run: not confirmed\n", true, false},
      {"the end of input", false, true, std::nullopt, 1, "Error: not run: not confirmed\n", true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.terminal = c.terminal;
    rig.answer = c.answer;
    std::vector<std::string> args = {"set", "0x20", "0x55"};
    if (c.yes) args.push_back("-y");
    const Result result = rig.Run(args);
    EXPECT_EQ(result, (Result{c.code, "", c.err}));
    if (c.asked) {
      EXPECT_EQ(rig.questions,
                std::vector<std::string>{
                    "Warning: this can confuse the chips on the bus, lose data or worse.\n"
                    "This will write 0x55 to the chip at 0x20 on COM1.\nGo on? [Y/n] "});
    } else {
      EXPECT_TRUE(rig.questions.empty());
    }
    EXPECT_EQ(rig.board.expander().latch(), c.ran ? 0x55 : 0xFF);
    // Refused for want of a terminal before the port is touched; declined after it opened.
    EXPECT_EQ(rig.world.tried().size(), c.code == 2 ? 0u : 1u);
  }
}

TEST(ToolRun, TheQuestionSaysWhatEachCommandIsAboutToDo) {
  struct Case {
    std::vector<std::string> args;
    std::string action;
  };
  const Case cases[] = {
      {{"detect"}, "probe addresses 0x08 to 0x77 on COM1"},
      {{"detect", "-a", "-q"}, "probe addresses 0x00 to 0x7f on COM1 with quick writes"},
      {{"detect", "-r", "0x20", "0x2f"},
       "probe addresses 0x20 to 0x2f on COM1 with one-byte reads"},
      {{"get", "0x20"}, "read a byte from the chip at 0x20 on COM1"},
      {{"get", "0x20", "7"}, "read register 0x07 of the chip at 0x20 on COM1"},
      {{"get", "0x20", "7", "w"}, "read the word at register 0x07 of the chip at 0x20 on COM1"},
      {{"get", "0x20", "7", "c"},
       "write 0x07 to the chip at 0x20 on COM1, then read a byte from it"},
      {{"set", "0x20", "1", "2"}, "write 0x02 to register 0x01 of the chip at 0x20 on COM1"},
      {{"set", "0x20", "1", "0xbeef", "w"},
       "write the word 0xbeef to register 0x01 of the chip at 0x20 on COM1"},
      {{"set", "0x20", "1", "2", "3", "i"},
       "write 2 bytes to register 0x01 of the chip at 0x20 on COM1"},
      {{"dump", "0x20", "-r", "0x10-0x1f"},
       "read registers 0x10 to 0x1f of the chip at 0x20 on COM1"},
      {{"transfer", "w1@0x20", "0", "r1"}, "send a transfer of 2 messages on COM1"},
      {{"check"}, "drive SDA and SCL on COM1 to test the adapter"},
      {{"recover"}, "clock SCL up to nine times and send a STOP on COM1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    Rig rig;
    rig.terminal = true;
    rig.answer = "n";
    rig.Run(c.args);
    ASSERT_EQ(rig.questions.size(), 1u);
    EXPECT_NE(rig.questions[0].find("\nThis will " + c.action + ".\n"), std::string::npos)
        << rig.questions[0];
    EXPECT_EQ(rig.board.monitor().calls().total(), 0u) << "nothing driven before the answer";
  }
}

TEST(ToolRun, APortThatDoesNotOpenSaysWhyAndDrivesNothing) {
  struct Case {
    const char* name;
    Role role;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"busy",
       Role::kBusy,
       {},
       "tolvik-i2c: COM1 (/dev/ttyS0) cannot be opened: another process holds it (Resource "
       "temporarily unavailable)\n"},
      {"missing",
       Role::kMissing,
       {},
       "tolvik-i2c: COM1 (/dev/ttyS0) cannot be opened: no such device (No such file or "
       "directory)\n"},
      {"denied",
       Role::kDenied,
       {},
       "tolvik-i2c: COM1 (/dev/ttyS0) cannot be opened: permission denied; add the user to the "
       "group dialout (Permission denied)\n"},
      {"no terminal",
       Role::kNotTerminal,
       {},
       "tolvik-i2c: COM1 (/dev/ttyS0) cannot be opened: it is no serial port (Inappropriate ioctl "
       "for device)\n"},
      {"another port",
       Role::kBoard,
       {"--port", "/dev/ttyUSB0"},
       "tolvik-i2c: /dev/ttyUSB0 (/dev/ttyUSB0) cannot be opened: no such device (No such file "
       "or directory)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.world.Place("COM1", c.role);
    std::vector<std::string> args = c.args;
    for (const char* word : {"get", "-y", "0x20"}) args.push_back(word);
    EXPECT_EQ(rig.Run(args), (Result{1, "", c.err}));
    EXPECT_EQ(rig.board.monitor().calls().total(), 0u);
  }
}

TEST(ToolRun, ANameThatNamesNoPortIsRefusedWithTheCommandLine) {
  for (const char* name : {"USB0", "COM0", ""}) {
    SCOPED_TRACE(name);
    try {
      Parse({"--port", name, "get", "-y", "0x20"});
      ADD_FAILURE() << "taken";
    } catch (const CLI::ValidationError& error) {
      EXPECT_NE(std::string(error.what()).find("expected COMn (n from 1) or a path under /dev/"),
                std::string::npos)
          << error.what();
    }
  }
}

// The floor at 100 kHz and the skip unless asked, before or after the command's name.
TEST(ToolCommandLine, ReadsTheClockAndWhetherEveryCallIsMade) {
  const struct {
    std::vector<std::string> args;
    int khz;
    bool exact_calls;
  } cases[] = {
      {{"detect", "-y"}, 100, false},
      {{"--khz", "400", "detect", "-y"}, 400, false},
      {{"detect", "-y", "--khz=0", "--exact-calls"}, 0, true},
      {{"--exact-calls", "get", "-y", "0x20"}, 100, true},
  };
  for (const auto& c : cases) {
    const tool::Invocation invocation = Parse(c.args);
    EXPECT_EQ(invocation.khz, c.khz) << ::testing::PrintToString(c.args);
    EXPECT_EQ(invocation.exact_calls, c.exact_calls) << ::testing::PrintToString(c.args);
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--khz", "401", "detect", "-y"},
        std::vector<std::string>{"--khz", "1.5", "detect", "-y"},
        std::vector<std::string>{"--khz", "1", "--khz", "1", "detect", "-y"}}) {
    EXPECT_THROW(Parse(args), CLI::ParseError) << ::testing::PrintToString(args);
  }
}

TEST(ToolRun, ThePortNamedIsThePortOpened) {
  Rig rig;
  rig.world.Place("COM1", Role::kMissing);
  rig.world.Place("/dev/ttyUSB0", Role::kBoard);
  EXPECT_EQ(rig.Run({"--port", "/dev/ttyUSB0", "get", "-y", "0x20"}), (Result{0, "0xff\n", ""}));
  EXPECT_EQ(rig.Run({"get", "--port=/dev/ttyUSB0", "-y", "0x20"}), (Result{0, "0xff\n", ""}));
  EXPECT_EQ(rig.world.tried(), (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB0"}));
}

TEST(ToolRun, APortThatStopsWorkingFailsTheCommandWithNothingOnStandardOutput) {
  // Every command, the port gone before its first call, in the adapter's test, and during its
  // transactions (or, for check and recover, during their own test of the lines).
  const struct {
    std::vector<std::string> args;
    std::vector<long> vanish_after;
  } cases[] = {
      {{"detect", "-y"}, {4, 5, 40, 400}},
      {{"get", "-y", "0x20", "0x10", "c"}, {4, 9, 40, 100}},
      {{"set", "-y", "0x20", "0x10", "1", "2", "i"}, {4, 9, 40, 100}},
      {{"dump", "-y", "0x20", "i"}, {4, 9, 40, 400}},
      {{"transfer", "-y", "w1@0x20", "0x00", "r8"}, {4, 9, 40, 200}},
      {{"check", "-y"}, {4, 6, 10}},
      {{"recover", "-y"}, {4, 6, 10}},
  };
  for (const auto& c : cases) {
    for (const long vanish_after : c.vanish_after) {
      SCOPED_TRACE(c.args[0] + " " + std::to_string(vanish_after));
      Rig rig;
      rig.world.Place("COM1", Role::kBoard, vanish_after);
      EXPECT_EQ(
          rig.Run(c.args),
          (Result{1, "", "tolvik-i2c: COM1 (/dev/ttyS0) stopped working: Input/output error\n"}));
      // isatty, flock and TIOCEXCL are its first three calls; the command's follow.
      EXPECT_EQ(rig.board.monitor().calls().total(), static_cast<uint64_t>(vanish_after - 4));
    }
  }
}

TEST(ToolRun, EachCommandRunsWithTheCheckpointBetweenItsTransactions) {
  struct Case {
    std::vector<std::string> args;
    Result expected;
    int checkpoints;
  };
  const Case cases[] = {
      {{"get", "-y", "0x20", "5", "c"}, {0, "0x05\n", ""}, 2},
      {{"dump", "-y", "0x20", "-r", "0-15"}, {}, 16},
      {{"transfer", "-y", "w1@0x20", "0x21", "r1"}, {0, "0x21\n", ""}, 1},
      {{"check", "-y"}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Rig rig;
    const Result result = rig.Run(c.args);
    EXPECT_EQ(result.code, 0) << result.err;
    if (!c.expected.out.empty()) {
      EXPECT_EQ(result, c.expected);
    }
    EXPECT_EQ(rig.checkpoints, c.checkpoints);
  }
}

// The twin's own options: the board they build and the refusals, read by the twin's parser.
TEST(ToolTwinOptions, BuildTheBoardOrSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // the start of CLI11's message; empty when taken
    std::vector<tolvik::sim::Placement> devices = {};
    long held = 0;
    tolvik::sim::CtsWire cts = tolvik::sim::CtsWire::kSda;
  };
  const Case cases[] = {
      {{}, "", {}},
      {{"--device", "expander@0x21", "--device=converter@0x4f"},
       "",
       {{"expander", 0x21}, {"converter", 0x4F}}},
      {{"--device", "expander@0x3a"}, "", {{"expander", 0x3A}}},
      {{"--sda-held", "5"}, "", {}, 5},
      {{"--sda-held", "forever", "--cts-stuck", "on"},
       "",
       {},
       tolvik::sim::SdaHolder::kForever,
       tolvik::sim::CtsWire::kAlwaysOn},
      {{"--cts-stuck=off"}, "", {}, 0, tolvik::sim::CtsWire::kAlwaysOff},
      {{"--device", "expander@0x28"},
       "--device expander@0x28: the expander answers at 0x20 to 0x27"},
      {{"--device", "converter@0x48", "--device", "expander@72"},
       "--device expander@72: the expander"},
      {{"--device", "converter@0x48", "--device", "converter@72"},
       "--device converter@72: 0x48 is taken already"},
      {{"--absent", "expander", "--device", "expander@0x20"}, "--device: --absent has no place"},
      {{"--device", "expander@0x20", "--absent", "converter"}, "--device: --absent has no place"},
      {{"--sda-held", "0"}, "--sda-held: expected a count of clocks from 1 to 1000000, or forever"},
      {{"--sda-held", "1000001"}, "--sda-held: expected a count"},
      {{"--sda-held", "3", "--sda-held", "4"}, "--sda-held"},
      {{"--cts-stuck", "broken"}, "--cts-stuck: expected off or on, got 'broken'"},
      {{"--pin", "9=0"}, "--pin: expected N=0"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += " " + arg;
    SCOPED_TRACE(shown);
    tool::Invocation invocation;
    tolvik::sim::BoardOptions board;
    CLI::App app{"", "tolvik-i2c-sim"};
    tool::AddCommandLine(app, invocation);
    tool::AddBoardOptions(app, board);
    std::vector<std::string> args = c.args;
    args.push_back("check");
    std::vector<const char*> argv = {"tolvik-i2c-sim"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::string error;
    try {
      app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
      error = e.what();
    }
    if (c.error.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(board.devices, c.devices);
      EXPECT_EQ(board.sda_held_clocks, c.held);
      EXPECT_EQ(board.cts, c.cts);
    } else {
      EXPECT_TRUE(error.starts_with(c.error)) << error;
    }
  }
}

}  // namespace
}  // namespace tool_test
