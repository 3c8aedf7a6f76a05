// tolvikwin-sim as a person meets it: its command line before any window exists (a reader of
// its output that has gone fails the write, it never kills the program), a start with no
// display or with standard descriptors closed, and how a run ends: the form closed, a stop
// signal, a trace or log that can no longer be written.
//
// The binary itself runs where nothing needs pressing. Where the windows must be driven, the
// program's Main runs in a child process of its own (forked before any Qt object exists in
// this one), offscreen, pressing "test" the way a person does, each press an event of its own
// with its box closed by OK.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "gui/tolvikwin_sim_run.h"
#include "phases/phases.h"
#include "support/vcd_reader.h"
#include "tests/support/subprocess.h"
#include "tolvik/serial/bus_timing.h"
#include "tolvik/wire/monitor.h"

namespace {

using console_test::Outcome;
using console_test::Output;
using console_test::Process;
using console_test::ReadFile;
using console_test::Streams;
using console_test::TempDir;
using testing_support::ReadVcd;

// The program's own lines on standard error, the log's and its messages, without what Qt
// says there about its platform.
std::vector<std::string> OwnLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("S ") || line.starts_with("tolvikwin-sim: ")) lines.push_back(line);
  }
  return lines;
}

Streams Offscreen() {
  Streams streams;
  streams.environment = {{"QT_QPA_PLATFORM", "offscreen"}};
  return streams;
}

// The counts in "tolvikwin-sim: N platform calls (...), M transactions, ...".
struct Counts {
  unsigned long calls = 0;
  unsigned long transactions = 0;
};

bool ReadSummary(const std::string& line, Counts& counts) {
  const std::string prefix = "tolvikwin-sim: ";
  const size_t comma = line.find("), ");
  if (!line.starts_with(prefix) || comma == std::string::npos) return false;
  counts.calls = std::stoul(line.substr(prefix.size()));
  counts.transactions = std::stoul(line.substr(comma + 3));
  return true;
}

// What each press writes to the expander: all ones, then all zeros, and so on.
std::vector<std::string> Writes(size_t presses) {
  std::vector<std::string> lines;
  for (size_t press = 0; press < presses; ++press) {
    lines.push_back(press % 2 == 0 ? "S 0x20 W A | FF A | P" : "S 0x20 W A | 00 A | P");
  }
  return lines;
}

TEST(TolvikwinSim, AGoneReaderIsAFailedWriteNotASignal) {
  Streams help_to_a_gone_reader;
  help_to_a_gone_reader.output = Output::kBrokenPipe;
  Streams error_to_a_gone_reader;
  error_to_a_gone_reader.error = Output::kBrokenPipe;
  const struct {
    const char* what;
    std::vector<std::string> args;
    Streams streams;
    int exit_code;
  } cases[] = {
      {"the help", {"--help"}, help_to_a_gone_reader, 1},
      {"a wrong option's error", {"--bogus"}, error_to_a_gone_reader, 2},
  };
  for (const auto& c : cases) {
    const Outcome run = console_test::Run(TOLVIKWIN_SIM, c.args, c.streams);
    EXPECT_TRUE(run.exited) << c.what << ": killed by signal " << run.signal;
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
  }
}

TEST(TolvikwinSim, TheHelpNamesEveryOption) {
  const Outcome run = console_test::Run(TOLVIKWIN_SIM, {"--help"});
  ASSERT_EQ(run.exit_code, 0);
  for (const char* option :
       {"--absent", "--ain", "--pin", "--lines", "--trace", "--log", "--port", "--busy"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
}

// The program is up, its windows shown, once its trace holds the header: it goes to disk as
// control first goes to the person.
Outcome StopOnceUp(Process& program, const std::string& trace) {
  EXPECT_TRUE(program.WaitUntilFileHas(trace, "$enddefinitions $end\n"))
      << "the trace never showed the program up: " << ReadFile(trace).substr(0, 300);
  program.Signal(SIGTERM);
  return program.Wait();
}

TEST(TolvikwinSim, WithStandardDescriptorsClosedTheTraceStaysPureVcd) {
  const struct {
    const char* what;
    bool input;
    Output output, error;
  } cases[] = {
      {"standard error closed", true, Output::kCapture, Output::kClosed},
      {"all three closed", false, Output::kClosed, Output::kClosed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("closed");
    Streams streams = Offscreen();
    streams.input_closed = !c.input;
    streams.output = c.output;
    streams.error = c.error;
    // Unset, it has Qt warn on standard error at start-up, which is what must not reach the
    // trace.
    streams.environment.push_back({"XDG_RUNTIME_DIR", std::nullopt});
    Process program(TOLVIKWIN_SIM, {"--trace", dir / "t.vcd"}, streams);
    const Outcome run = StopOnceUp(program, dir / "t.vcd");
    EXPECT_EQ(run.signal, SIGTERM) << "exit code " << run.exit_code;
    const std::string vcd = ReadFile(dir / "t.vcd");
    EXPECT_TRUE(vcd.starts_with("$version ")) << vcd.substr(0, 300);
    const testing_support::ReadTrace trace = ReadVcd(vcd);
    EXPECT_TRUE(trace.valid) << trace.problem;
    EXPECT_EQ(trace.steps, 1u) << "no call, and the close";
  }
}

TEST(TolvikwinSim, AStopSignalBeforeAnyPressStillFinishesTraceAndLog) {
  TempDir dir("stopped");
  Process program(TOLVIKWIN_SIM, {"--trace", dir / "t.vcd", "--log"}, Offscreen());
  const Outcome run = StopOnceUp(program, dir / "t.vcd");
  EXPECT_FALSE(run.exited) << "exit code " << run.exit_code;
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_NE(run.err.find("tolvikwin-sim: 0 platform calls"), std::string::npos) << run.err;
  const testing_support::ReadTrace trace = ReadVcd(ReadFile(dir / "t.vcd"));
  EXPECT_TRUE(trace.valid) << trace.problem;
}

TEST(TolvikwinSim, WithoutADisplayItSaysSoInOneLineAndLeavesTheTraceAlone) {
  using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;
  const Environment no_display = {{"DISPLAY", std::nullopt},
                                  {"WAYLAND_DISPLAY", std::nullopt},
                                  {"XDG_SESSION_TYPE", std::nullopt},
                                  {"QT_QPA_PLATFORM", ""}};
  const struct {
    const char* what;
    Environment environment;
    const char* line;
  } cases[] = {
      {"no DISPLAY", no_display,
       "tolvikwin-sim: no display to open the windows on: DISPLAY is not set\n"},
      {"a display nobody serves",
       {{"DISPLAY", ":9876"}, {"QT_QPA_PLATFORM", "xcb"}},
       "tolvikwin-sim: no display to open the windows on: cannot connect to display :9876\n"},
      {"a platform Qt does not have",
       {{"QT_QPA_PLATFORM", "bogus"}},
       "tolvikwin-sim: no display to open the windows on: the Qt platform \"bogus\" cannot "
       "start\n"},
  };
  const std::string kept = "$version an earlier run's trace $end\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("display");
    const std::string path = dir / "keep.vcd";
    std::ofstream(path) << kept;
    Streams streams;
    streams.environment = c.environment;
    const Outcome run = console_test::Run(TOLVIKWIN_SIM, {"--trace", path, "--log"}, streams);
    EXPECT_TRUE(run.exited) << "killed by signal " << run.signal;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, c.line);
    EXPECT_EQ(ReadFile(path), kept);
  }

  // A trace it could never write is still refused first, as a command line it cannot use.
  Streams streams;
  streams.environment = no_display;
  const Outcome run =
      console_test::Run(TOLVIKWIN_SIM, {"--trace", "/nonexistent-dir/x.vcd"}, streams);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err,
            "tolvikwin-sim: cannot write the trace /nonexistent-dir/x.vcd: no folder "
            "/nonexistent-dir\n");
}

// How a driven run goes on after its presses.
enum class Then {
  kClose,        // the person closes the form
  kSignal,       // the test sends a signal, once the presses are done
  kSignalAtBox,  // the test sends a signal while the last press's box is open
  kWait,         // nothing: the program is to end the run itself
  // During the first press, once its write is on the wire, the form is asked to repaint; the
  // test is told 'd' when it did while the press still ran, 'a' when only after it, and then
  // sends a signal.
  kSignalInPress,
};

struct Plan {
  std::vector<std::string> args;
  int presses = 0;
  Then then = Then::kClose;
  Output error = Output::kCapture;
  long long file_size_limit = 0;
};

// Closes each message box with OK once it is up, as the person would, or calls at_box
// instead, when set.
class BoxCloser : public QObject {
 public:
  explicit BoxCloser(std::function<void()> at_box) : at_box_(std::move(at_box)) {
    QApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box != nullptr && event->type() == QEvent::Show) {
      if (at_box_) {
        at_box_();
      } else {
        QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
      }
    }
    return false;
  }

 private:
  std::function<void()> at_box_;
};

// Whether the form repaints while a press is on the wire: once the write has begun, asks for a
// repaint, and tells 'd' when the paint came before the press was over, or 'a' after it.
class PressWatch : public QObject {
 public:
  PressWatch(gui::Twin& twin, std::function<void(char)> tell)
      : twin_(twin), tell_(std::move(tell)) {
    twin_.Form1.installEventFilter(this);
  }

  void PressBegins() {
    armed_ = true;
    Poll();
  }
  void PressEnded() {
    if (armed_) Tell('a');
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (armed_ && repaint_asked_ && watched == &twin_.Form1 && event->type() == QEvent::Paint) {
      Tell('d');
    }
    return false;
  }

 private:
  // Comes round whenever the event loop is served; during the press that is only if the press
  // serves it.
  void Poll() {
    QTimer::singleShot(0, this, [this] {
      if (!armed_ || repaint_asked_) return;
      if (twin_.board.monitor().state() == tolvik::wire::Monitor::State::kFindStart) {
        Poll();
        return;
      }
      repaint_asked_ = true;
      twin_.Form1.update();
    });
  }

  void Tell(char word) {
    armed_ = false;
    tell_(word);
  }

  gui::Twin& twin_;
  std::function<void(char)> tell_;
  bool armed_ = false;
  bool repaint_asked_ = false;
};

// The child's side: presses, then what the plan says, with a watchdog that ends a run that
// never ends by itself with an exit code no case expects.
class Driver {
 public:
  Driver(const Plan& plan, int ready) : plan_(plan), ready_(ready) {}

  void Start(gui::Twin& twin) {
    twin_ = &twin;
    std::function<void()> at_box;
    if (plan_.then == Then::kSignalAtBox) at_box = [this] { Ready(); };
    closer_ = std::make_unique<BoxCloser>(std::move(at_box));
    if (plan_.then == Then::kSignalInPress) {
      watch_ = std::make_unique<PressWatch>(twin, [this](char word) { Tell(word); });
    }
    QTimer::singleShot(60000, [] { QCoreApplication::exit(99); });
    Next(plan_.presses);
  }

 private:
  void Next(int left) {
    QTimer::singleShot(0, [this, left] {
      if (left > 0) {
        const bool first = left == plan_.presses;
        if (watch_ && first) watch_->PressBegins();
        twin_->Form1.TestI2C->click();
        if (watch_ && first) watch_->PressEnded();
        Next(left - 1);
        return;
      }
      if (plan_.then == Then::kClose) twin_->Form1.close();
      if (plan_.then == Then::kSignal) Ready();
    });
  }

  void Ready() { Tell('r'); }

  void Tell(char word) {
    if (::write(ready_, &word, 1) != 1) std::_Exit(98);
  }

  const Plan& plan_;
  int ready_;
  gui::Twin* twin_ = nullptr;
  std::unique_ptr<BoxCloser> closer_;
  std::unique_ptr<PressWatch> watch_;
};

// tolvikwin-sim's Main in a child of its own, driven by the plan.
class Driven {
 public:
  explicit Driven(const Plan& plan) : plan_(plan) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    int gone[2] = {-1, -1};
    if (plan.error == Output::kBrokenPipe) {
      if (::pipe(gone) != 0) throw std::runtime_error("pipe");
      ::close(gone[0]);
    }
    const std::string error = error_.path();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(ready[0]);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      const int out = ::open("/dev/null", O_WRONLY);
      int err = -1;
      if (plan.error == Output::kCapture) err = ::open(error.c_str(), O_WRONLY | O_TRUNC);
      if (plan.error == Output::kDevFull) err = ::open("/dev/full", O_WRONLY);
      if (plan.error == Output::kBrokenPipe) err = gone[1];
      if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) {
        std::_Exit(97);
      }
      if (plan.file_size_limit > 0) {
        // Qt's own warnings would take the room that the limit leaves standard error.
        ::setenv("QT_LOGGING_RULES", "default.warning=false;qt.*.warning=false", 1);
        const rlimit limit{static_cast<rlim_t>(plan.file_size_limit),
                           static_cast<rlim_t>(plan.file_size_limit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);
      }
      std::vector<std::string> args = {"tolvikwin-sim"};
      args.insert(args.end(), plan.args.begin(), plan.args.end());
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      Driver driver(plan, ready[1]);
      const int code = gui::Main(static_cast<int>(args.size()), argv.data(),
                                 [&driver](gui::Twin& twin) { driver.Start(twin); });
      std::_Exit(code);
    }
    if (gone[1] >= 0) ::close(gone[1]);
    ::close(ready[1]);
    ready_ = ready[0];
  }

  ~Driven() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    ::close(ready_);
  }

  // Once the presses are done, or the box is up (Then::kSignal, kSignalAtBox); false when the
  // child ended first.
  bool WaitUntilPressed() { return Told().has_value(); }

  // What the child tells, once it does; nullopt when it ended first.
  std::optional<char> Told() {
    char byte = 0;
    ssize_t n;
    while ((n = ::read(ready_, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1) return std::nullopt;
    return byte;
  }

  void Signal(int signal) { ::kill(pid_, signal); }

  Outcome Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    Outcome outcome;
    outcome.exited = WIFEXITED(status);
    outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    outcome.err = ReadFile(error_.path());
    return outcome;
  }

 private:
  const Plan& plan_;
  console_test::TempPath error_{"stderr"};
  pid_t pid_ = -1;
  int ready_ = -1;
};

TEST(TolvikwinSimDriven, EveryEndOfARunLeavesTraceAndLogWhole) {
  const struct {
    const char* what;
    int presses;
    Then then;
    int signal;  // 0: the form closed, exit code 0
    int transactions;
  } cases[] = {
      {"closed after two presses", 2, Then::kClose, 0, 2},
      {"SIGTERM after one press", 1, Then::kSignal, SIGTERM, 1},
      {"SIGTERM after three presses", 3, Then::kSignal, SIGTERM, 3},
      {"SIGINT after two presses", 2, Then::kSignal, SIGINT, 2},
      {"SIGHUP after four presses", 4, Then::kSignal, SIGHUP, 4},
      // The first press's box comes before its write, which must not follow the signal.
      {"SIGTERM while the first box is open", 1, Then::kSignalAtBox, SIGTERM, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("driven");
    const std::string path = dir / "t.vcd";
    const Plan plan{{"--trace", path, "--log"}, c.presses, c.then};
    Driven program(plan);
    std::string on_disk;
    if (c.signal != 0) {
      ASSERT_TRUE(program.WaitUntilPressed());
      // Control is back with the person, who may stop the program and open the trace now.
      on_disk = ReadFile(path);
      program.Signal(c.signal);
    }
    const Outcome run = program.Wait();
    if (c.signal == 0) {
      EXPECT_TRUE(run.exited) << "killed by signal " << run.signal;
      EXPECT_EQ(run.exit_code, 0);
    } else {
      EXPECT_FALSE(run.exited) << "exit code " << run.exit_code;
      EXPECT_EQ(run.signal, c.signal);
    }
    std::vector<std::string> log = OwnLines(run.err);
    ASSERT_FALSE(log.empty());
    Counts counts;
    ASSERT_TRUE(ReadSummary(log.back(), counts)) << run.err;
    log.pop_back();
    EXPECT_EQ(log, Writes(static_cast<size_t>(c.transactions)));
    EXPECT_EQ(counts.transactions, static_cast<unsigned long>(c.transactions));
    const std::string vcd = ReadFile(path);
    if (c.signal != 0) {
      EXPECT_TRUE(vcd == on_disk) << vcd.size() << " bytes at the end, " << on_disk.size()
                                  << " when control went back to the person";
    }
    const testing_support::ReadTrace trace = ReadVcd(vcd);
    ASSERT_TRUE(trace.valid) << trace.problem;
    EXPECT_EQ(trace.transactions, log);
    EXPECT_EQ(trace.steps, counts.calls + 1) << "one step per call, and the close";
  }
}

// In real time with the floor, the presses' trace holds every minimum of the parts, and carries
// what the log says, with the unchanged calls left out.
TEST(TolvikwinSimDriven, InRealTimeThePressesTraceHoldsEveryMinimum) {
  TempDir dir("driven");
  const std::string path = dir / "t.vcd";
  const Plan plan{
      {"--real-time", "--skip-unchanged", "--trace", path, "--trace-time", "real", "--log"}, 3};
  Driven program(plan);
  const Outcome run = program.Wait();
  ASSERT_TRUE(run.exited) << "killed by signal " << run.signal;
  EXPECT_EQ(run.exit_code, 0);
  std::vector<std::string> log = OwnLines(run.err);
  ASSERT_FALSE(log.empty());
  log.pop_back();
  EXPECT_EQ(log, Writes(3));
  std::istringstream in(ReadFile(path));
  wire::BusTrace trace;
  ASSERT_EQ(wire::ReadVcd(in, trace), "");
  const phases::Report report =
      phases::Check(phases::FindPhases(trace), tolvik::serial::kStandardMode);
  EXPECT_TRUE(report.AllHold()) << phases::Format(report);
  EXPECT_GT(report.phases[static_cast<size_t>(phases::Phase::kSclHigh)].count, 0);
}

// On a slow port a press takes seconds. The window goes on repainting meanwhile, and a stop
// signal ends the run once the press's write is whole: the trace and the log hold it, and no
// press comes after it.
TEST(TolvikwinSimDriven, APressOnASlowPortRepaintsAndAStopEndsItsWriteWhole) {
  TempDir dir("slow");
  const std::string path = dir / "t.vcd";
  // 20 ms a call: the write's 120 calls take 2.4 s.
  const Plan plan{
      {"--real-time", "--call-us", "20000", "--trace", path, "--log"}, 2, Then::kSignalInPress};
  Driven program(plan);
  const std::optional<char> told = program.Told();
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ(*told, 'd') << "the form repainted only once the press was over";
  program.Signal(SIGTERM);
  const Outcome run = program.Wait();
  EXPECT_FALSE(run.exited) << "exit code " << run.exit_code;
  EXPECT_EQ(run.signal, SIGTERM);
  std::vector<std::string> log = OwnLines(run.err);
  ASSERT_FALSE(log.empty());
  Counts counts;
  ASSERT_TRUE(ReadSummary(log.back(), counts)) << run.err;
  log.pop_back();
  EXPECT_EQ(log, Writes(1));
  EXPECT_EQ(counts.transactions, 1u);
  const testing_support::ReadTrace trace = ReadVcd(ReadFile(path));
  ASSERT_TRUE(trace.valid) << trace.problem;
  EXPECT_EQ(trace.transactions, log);
  EXPECT_EQ(trace.steps, counts.calls + 1) << "one step per call, and the close";
}

// What the real program says on standard error of each port it could not open, the twin says
// too, in its own name.
TEST(TolvikwinSimDriven, SaysWhyEachPortDidNotOpen) {
  const auto missing = [](int n) {
    return "tolvikwin-sim: COM" + std::to_string(n) + " (/dev/ttyS" + std::to_string(n - 1) +
           ") kan niet geopend worden: het apparaat bestaat niet (No such file or directory)";
  };
  std::vector<std::string> searched_twice;
  for (int press = 0; press < 2; ++press) {
    for (int n = 1; n <= 4; ++n) searched_twice.push_back(missing(n));
  }
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> said;
  } cases[] = {
      {"the board on COM1", {}, {}},
      {"COM1 held, the board on COM2",
       {"--busy", "COM1", "--port", "COM2"},
       {"tolvikwin-sim: COM1 (/dev/ttyS0) kan niet geopend worden: in gebruik door een ander "
        "proces (Resource temporarily unavailable)"}},
      // The first press finds nothing, so the second searches again.
      {"no port at all", {"--port", "none"}, searched_twice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Plan plan{c.args, 2, Then::kClose};
    Driven program(plan);
    const Outcome run = program.Wait();
    EXPECT_TRUE(run.exited) << "killed by signal " << run.signal;
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(OwnLines(run.err), c.said) << run.err;
  }
}

TEST(TolvikwinSimDriven, AFailedTraceWriteClosesTheWindowsWithTheReason) {
  const struct {
    const char* what;
    long long limit;
    size_t transactions;
  } cases[] = {
      // Room for the header, which goes out as the windows come up, but not for the first
      // press.
      {"at the first press", 600, 1},
      // Not even for the header's 343 bytes: the windows close before any press is taken.
      // Standard error, which the limit holds too, has room for its two lines.
      {"as the windows come up", 300, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("small");
    const std::string path = dir / "x.vcd";
    // Were the windows to stay up after all, the presses done are the sign, and a signal, the
    // only thing that would end such a run, ends it.
    const Plan plan{{"--trace", path, "--log"}, 5, Then::kSignal, Output::kCapture, c.limit};
    Driven program(plan);
    if (program.WaitUntilPressed()) program.Signal(SIGTERM);
    const Outcome run = program.Wait();
    EXPECT_TRUE(run.exited) << "killed by signal " << run.signal;
    EXPECT_EQ(run.exit_code, 1);
    std::vector<std::string> lines = OwnLines(run.err);
    ASSERT_EQ(lines.size(), c.transactions + 2) << run.err;
    const std::vector<std::string> writes = Writes(c.transactions);
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(c.transactions)),
        writes);
    EXPECT_EQ(lines[c.transactions],
              "tolvikwin-sim: writing the trace " + path + " failed: " + std::strerror(EFBIG));
    Counts counts;
    ASSERT_TRUE(ReadSummary(lines.back(), counts)) << lines.back();
    EXPECT_EQ(counts.transactions, c.transactions) << "the presses went on after the failed write";
    EXPECT_EQ(ReadFile(path).size(), static_cast<size_t>(c.limit));
  }
}

TEST(TolvikwinSimDriven, ALostLogClosesTheWindowsWithExitCode1) {
  const struct {
    const char* what;
    Output error;
  } cases[] = {{"/dev/full", Output::kDevFull}, {"reader gone", Output::kBrokenPipe}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("lost");
    const Plan plan{{"--log", "--trace", dir / "t.vcd"}, 3, Then::kWait, c.error};
    Driven program(plan);
    const Outcome run = program.Wait();
    EXPECT_TRUE(run.exited) << "killed by signal " << run.signal;
    EXPECT_EQ(run.exit_code, 1);
    // The first press's transaction was the one whose line was lost; no press came after it.
    const testing_support::ReadTrace trace = ReadVcd(ReadFile(dir / "t.vcd"));
    ASSERT_TRUE(trace.valid) << trace.problem;
    EXPECT_TRUE(trace.transactions.empty());
    EXPECT_GT(trace.steps, 0u);
  }
}

}  // namespace
