// A whole run of tolvik-i2c from its command line to its end, on the simulated board behind
// the port world or served by the bus server: the bus word, the port that does not open or
// stops working, the served bus that is not there, the questions check and recover ask.
#include "tool/app.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "i2cdev/adapter.h"
#include "i2cdev/server.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/ports.h"
#include "tool/detect.h"
#include "tool/twin.h"

namespace tool_test {
namespace {

using Role = tolvik::sim::PortWorld::Role;

struct Ran {
  int code = 0;
  std::string out;
  std::string err;
  friend bool operator==(const Ran&, const Ran&) = default;
  friend void PrintTo(const Ran& ran, std::ostream* os) {
    *os << "{" << ran.code << ", \"" << ran.out << "\", \"" << ran.err << "\"}";
  }
};

// The words as the command line gives them, read by the program's own parser.
tool::Invocation Parse(const std::vector<std::string>& args) {
  tool::Invocation invocation;
  CLI::App app{"", "tolvik-i2c"};
  tool::AddCommandLine(app, invocation);
  std::vector<const char*> argv = {"tolvik-i2c"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  const int kept =
      tool::TakeCommandWords(app, static_cast<int>(argv.size()), argv.data(), invocation.words);
  app.parse(kept, argv.data());
  return invocation;
}

// A folder of the test's own, gone with it.
struct Folder {
  Folder() {
    char name[] = "/tmp/tolvik-tool-test.XXXXXX";
    path = ::mkdtemp(name);
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::string path;
};

// The board behind COM1 of a port world, and a second board served as bus 3 by a server of
// its own in a folder of the rig's.
struct Rig {
  explicit Rig(const tolvik::sim::BoardOptions& options = {})
      : board(options), world(board.adapter()), served(options) {
    world.Place("COM1", Role::kBoard);
  }
  ~Rig() { StopServing(); }

  void Serve() {
    served_bus = std::make_unique<tolvik::Bus>(
        tolvik::Bus::On(std::make_unique<tolvik::serial::BorrowedPort>(served.adapter())).value());
    adapter = std::make_unique<i2cdev::Adapter>(*served_bus);
    auto listened = i2cdev::Server::Listen(*adapter, {folder.path + "/sock", 3});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<i2cdev::Server>>(listened));
    server = std::move(std::get<std::unique_ptr<i2cdev::Server>>(listened));
    stop = ::eventfd(0, EFD_CLOEXEC);
    thread = std::thread([this] {
      const int until[] = {stop};
      server->Serve(until);
    });
  }
  void StopServing() {
    if (!thread.joinable()) return;
    const uint64_t one = 1;
    EXPECT_EQ(::write(stop, &one, sizeof one), 8);
    thread.join();
    ::close(stop);
  }

  Ran Run(const std::vector<std::string>& args) {
    Ran ran;
    tool::Surroundings surroundings;
    surroundings.opener = world.Opener();
    surroundings.served = folder.path + "/sock";
    surroundings.input_is_terminal = terminal;
    surroundings.ask = [this, &ran](std::string_view question) {
      ran.err += question;
      return answer;
    };
    surroundings.out = [&ran](std::string_view text) { ran.out += text; };
    surroundings.err = [&ran](std::string_view text) { ran.err += text; };
    surroundings.checkpoint = [this] { ++checkpoints; };
    surroundings.program = "tolvik-i2c";
    ran.code = tool::Run(Parse(args), surroundings);
    return ran;
  }

  tolvik::sim::Board board;
  tolvik::sim::PortWorld world;
  tolvik::sim::Board served;
  Folder folder;
  std::unique_ptr<tolvik::Bus> served_bus;
  std::unique_ptr<i2cdev::Adapter> adapter;
  std::unique_ptr<i2cdev::Server> server;
  int stop = -1;
  std::thread thread;
  bool terminal = false;
  std::string answer;
  int checkpoints = 0;
};

// I2CBUS is where i2c-tools put the bus: a port, or a bus the server serves, and the same
// command says the same of the same board on both, the question naming the file.
TEST(ToolRun, TheBusWordIsAPortOrAServedBusAndEitherRunsTheSame) {
  Rig rig;
  rig.Serve();
  const std::vector<std::vector<std::string>> commands = {
      {"get", "-y", "BUS", "0x48", "0x44", "w"},
      {"set", "-y", "BUS", "0x20", "0x5a"},
      {"dump", "-y", "-r", "0x00-0x21", "BUS", "0x48", "b"},
      {"detect", "-y", "-a", "BUS"},
      {"transfer", "-y", "-v", "BUS", "w1@0x48", "0x44", "r5"},
      {"detect", "-F", "BUS"},
      {"get", "-y", "BUS", "0x30"},
  };
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[0]);
    std::replace(args.begin(), args.end(), std::string("BUS"), std::string("COM1"));
    const Ran on_port = rig.Run(args);
    std::replace(args.begin(), args.end(), std::string("COM1"), std::string("3"));
    Ran served = rig.Run(args);
    EXPECT_EQ(on_port.code, served.code);
    // -F names the file: the port's device, or the bus as the Linux tools name it.
    const std::string::size_type at = served.out.find("/dev/i2c/3");
    if (at != std::string::npos) served.out.replace(at, 10, "/dev/ttyS0");
    EXPECT_EQ(on_port, served);
  }
  EXPECT_EQ(Format(rig.board.monitor().transactions().back()), "S 0x30 R N | P");
  EXPECT_EQ(rig.board.monitor().transactions().size(), rig.served.monitor().transactions().size());
  // Asked, each names its file.
  rig.answer = "n\n";
  EXPECT_NE(rig.Run({"get", "3", "0x20"}).err.find("I will read from device file /dev/i2c/3, "),
            std::string::npos);
  EXPECT_NE(rig.Run({"get", "COM1", "0x20"}).err.find("I will read from device file /dev/ttyS0, "),
            std::string::npos);
  // -y before the command's name is its -y; the served expander kept what set wrote.
  EXPECT_EQ(rig.Run({"-y", "get", "3", "0x20"}), (Ran{0, "0x5a\n", ""}));
}

// A number that names no served bus is i2c-tools' bus that does not exist: nothing is opened,
// nothing sent, whatever the port world holds.
TEST(ToolRun, ABusThatIsNotServedIsSaidAsTheLinuxToolsSayIt) {
  Rig rig;
  rig.Serve();
  for (const char* bus : {"9", "0", "0x04"}) {
    SCOPED_TRACE(bus);
    const std::string n = std::to_string(std::stoul(bus, nullptr, 0));
    EXPECT_EQ(rig.Run({"get", "-y", bus, "0x20"}),
              (Ran{1, "",
                   "Error: Could not open file `/dev/i2c-" + n + "' or `/dev/i2c/" + n +
                       "': No such file or directory\n"}));
  }
  EXPECT_EQ(rig.world.tried(), std::vector<std::string>{});
  EXPECT_EQ(rig.served.monitor().transactions().size(), 0u);
  EXPECT_EQ(rig.board.monitor().calls().total(), 0u);
}

TEST(ToolRun, APortThatDoesNotOpenSaysWhyAndDrivesNothing) {
  const struct {
    Role role;
    std::string said;
  } cases[] = {
      {Role::kMissing, "COM1 (/dev/ttyS0) cannot be opened: no such device"},
      {Role::kBusy, "COM1 (/dev/ttyS0) cannot be opened: another process holds it"},
      {Role::kDenied, "COM1 (/dev/ttyS0) cannot be opened: permission denied"},
      {Role::kNotTerminal, "COM1 (/dev/ttyS0) cannot be opened: it is no serial port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    Rig rig;
    rig.world.Place("COM1", c.role);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"detect", "-y", "COM1"}, {"-y", "check"}}) {
      const Ran ran = rig.Run(args);
      EXPECT_EQ(ran.code, 1);
      EXPECT_EQ(ran.out, "");
      EXPECT_TRUE(ran.err.starts_with("tolvik-i2c: " + c.said)) << ran.err;
      EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1);
    }
    EXPECT_EQ(rig.board.monitor().calls().total(), 0u);
  }
}

// check and recover run on --port and ask as they always have: a person at a terminal, and
// without one only with -y.
TEST(ToolRun, CheckAndRecoverAskAPersonAndRefuseAScriptWithoutY) {
  Rig rig;
  rig.world.Place("COM1", Role::kMissing);
  rig.world.Place("/dev/ttyUSB0", Role::kBoard);
  const Ran refused = rig.Run({"--port", "/dev/ttyUSB0", "check"});
  EXPECT_EQ(refused.code, tool::kExitUsage);
  EXPECT_EQ(refused.err,
            "Error: not run: there is no terminal to ask for confirmation; give -y to run without "
            "asking\n");
  EXPECT_EQ(rig.world.tried(), std::vector<std::string>{});
  rig.terminal = true;
  rig.answer = "n\n";
  EXPECT_EQ(rig.Run({"--port", "/dev/ttyUSB0", "recover"}).code, tool::kExitFailed);
  EXPECT_EQ(rig.board.monitor().calls().total(), 0u);
  rig.answer = "\n";
  const Ran recovered = rig.Run({"recover", "--port", "/dev/ttyUSB0"});
  EXPECT_EQ(recovered.out, "SDA was high, nothing held the bus; sent a STOP\n");
  EXPECT_EQ(rig.Run({"-y", "check", "--port=/dev/ttyUSB0"}).code, 0);
}

TEST(ToolRun, APortThatStopsWorkingEndsTheCommandThereAndSaysSo) {
  // Every command, the port gone before its first call, in the adapter's test, and during its
  // transactions (or, for check and recover, during their own test of the lines).
  const struct {
    std::vector<std::string> args;
    std::vector<long> vanish_after;
  } cases[] = {
      {{"detect", "-y", "COM1"}, {4, 5, 40, 400}},
      {{"get", "-y", "COM1", "0x20", "0x10", "c"}, {4, 9, 40, 100}},
      {{"set", "-y", "COM1", "0x20", "0x10", "1", "2", "i"}, {4, 9, 40, 100}},
      {{"dump", "-y", "COM1", "0x20", "i"}, {4, 9, 40, 400}},
      {{"transfer", "-y", "COM1", "w1@0x20", "0x00", "r8"}, {4, 9, 40, 200}},
      {{"-y", "check"}, {4, 6, 10}},
      {{"-y", "recover"}, {4, 6, 10}},
  };
  for (const auto& c : cases) {
    for (const long vanish_after : c.vanish_after) {
      SCOPED_TRACE(c.args[0] + " " + std::to_string(vanish_after));
      Rig rig;
      rig.world.Place("COM1", Role::kBoard, vanish_after);
      const Ran ran = rig.Run(c.args);
      EXPECT_EQ(ran.code, 1);
      EXPECT_EQ(ran.err, "tolvik-i2c: COM1 (/dev/ttyS0) stopped working: Input/output error\n");
      // What went out before is whole rows of results, nothing made up after the loss.
      EXPECT_TRUE(ran.out.empty() || ran.out.ends_with("\n"));
      EXPECT_EQ(ran.out.find("XX"), std::string::npos) << ran.out;
      EXPECT_EQ(ran.out.find(" -- "), std::string::npos) << ran.out;
      // isatty, flock and TIOCEXCL are its first three calls; the command's follow.
      EXPECT_EQ(rig.board.monitor().calls().total(), static_cast<uint64_t>(vanish_after - 4));
    }
  }
}

TEST(ToolRun, EachCommandRunsWithTheCheckpointBetweenItsTransactions) {
  struct Case {
    std::vector<std::string> args;
    int checkpoints;
  };
  const Case cases[] = {
      {{"get", "-y", "COM1", "0x20", "5", "c"}, 2},
      {{"dump", "-y", "-r", "0-15", "COM1", "0x20", "b"}, 16},
      {{"transfer", "-y", "COM1", "w1@0x20", "0x21", "r1"}, 1},
      {{"detect", "-y", "COM1", "0x20", "0x22"}, 3},
      {{"-y", "check"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Rig rig;
    const Ran ran = rig.Run(c.args);
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_EQ(rig.checkpoints, c.checkpoints);
  }
}

// detect -l lists what the tool can reach: each served bus that answers, then each serial port
// with hardware behind it, by its I2CBUS word; nothing is opened to list it.
TEST(ToolDetect, ListsTheServedBusesAndThePortsPresent) {
  Rig rig;
  rig.Serve();
  // A socket left behind by a server that has gone, and a file that is no bus's.
  std::ofstream(rig.folder.path + "/sock/i2c-7").put('x');
  std::ofstream(rig.folder.path + "/sock/notes").put('x');
  const std::string tty = rig.folder.path + "/tty";
  const auto port = [&tty](const std::string& name, const char* type) {
    std::filesystem::create_directories(tty + "/" + name + "/device");
    if (type != nullptr) std::ofstream(tty + "/" + name + "/type") << type << "\n";
  };
  port("ttyS0", "4");
  port("ttyS1", "0");  // a legacy node with no UART behind it
  port("ttyS10", "4");
  port("ttyUSB0", nullptr);
  port("ttyACM2", nullptr);
  std::filesystem::create_directories(tty + "/tty1");  // a console, no port
  const uint64_t calls = rig.served.monitor().calls().total();
  EXPECT_EQ(tool::ListBuses(rig.folder.path + "/sock", tty),
            "i2c-3\ti2c       \ttolvik-i2cd                     \tI2C adapter\n"
            "COM1\tport      \t/dev/ttyS0                      \tserial port\n"
            "COM11\tport      \t/dev/ttyS10                     \tserial port\n"
            "/dev/ttyUSB0\tport      \t/dev/ttyUSB0                    \tUSB serial converter\n"
            "/dev/ttyACM2\tport      \t/dev/ttyACM2                    \tUSB serial converter\n");
  EXPECT_EQ(tool::ListBuses(rig.folder.path + "/none", rig.folder.path + "/none"), "");
  EXPECT_EQ(rig.served.monitor().calls().total(), calls);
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
