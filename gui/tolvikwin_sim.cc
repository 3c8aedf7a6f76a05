#include "gui/tolvikwin_sim.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cerrno>
#include <memory>
#include <utility>

#include "cli/board_source.h"
#include "cli/command_line.h"
#include "cli/run_options.h"
#include "cli/timing_options.h"
#include "cli/words.h"
#include "gui/port_reasons.h"
#include "serial/com_name.h"
#include "tolvik/serial/port.h"
#include "tolvik/serial/port_stack.h"

namespace gui {

namespace {

// COMn with n from 1, letters in any case: the names a person gives a port on the command line.
bool IsComName(std::string_view name) {
  return !name.starts_with("/dev/") && tolvik::serial::DevicePath(name).has_value();
}

// The command line, its options writing into options.
void Describe(cli::CommandLine& line, TwinOptions& options) {
  cli::AddBoardOptions(line, options.board);
  line.AddValue("--port", "COMn|none",
                "the port the board hangs on (default COM1); with none\n"
                "no port opens, so the search finds nothing",
                cli::CommandLine::Times::kOnce, [&options](std::string_view value) -> std::string {
                  if (value == "none") {
                    options.port.reset();
                  } else if (IsComName(value)) {
                    options.port = std::string(value);
                  } else {
                    return "--port: expected COMn (n from 1) or none, got " + cli::Quoted(value);
                  }
                  return "";
                });
  line.AddValue("--busy", "COMn", "that port is held by another program (may be repeated)",
                cli::CommandLine::Times::kRepeatable,
                [&options](std::string_view value) -> std::string {
                  if (!IsComName(value)) {
                    return "--busy: expected COMn (n from 1), got " + cli::Quoted(value);
                  }
                  options.busy.emplace_back(value);
                  return "";
                });
  cli::AddTwinRunOptions(line, options);
}

constexpr char kProgram[] = "tolvikwin-sim";
constexpr char kAbout[] =
    "Runs the window program tolvikwin on a simulated board: a port expander at 0x20 and\n"
    "an A/D and D/A converter at 0x48, behind the adapter on a COM port. A second window\n"
    "shows the expander's pins and the analog output after every transaction. Each option\n"
    "also takes the form --name=value.";

}  // namespace

std::string ParseTwinOptions(std::span<const std::string_view> args, TwinOptions& options) {
  return cli::ReadOptions(kProgram, kAbout, Describe, args, options);
}

std::string TwinUsage() { return cli::OptionsHelp<TwinOptions>(kProgram, kAbout, Describe); }

namespace {

// Often enough for a window to repaint smoothly, seldom enough to leave short calls their time.
constexpr int64_t kServeEvery = 20'000'000;

}  // namespace

int64_t ServingClock::Now() { return tolvik::serial::SystemClock().Now(); }

void ServingClock::WaitUntil(int64_t deadline) {
  tolvik::serial::Clock& system = tolvik::serial::SystemClock();
  for (;;) {
    // Never from inside an event served: nothing served drives the bus, and should it come to
    // that, the loop is not entered twice.
    if (!serving_ && Now() - served_ >= kServeEvery) {
      serving_ = true;
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      serving_ = false;
      served_ = Now();
    }
    const int64_t next = served_ + kServeEvery;
    if (next >= deadline) break;
    system.WaitUntil(next);
  }
  system.WaitUntil(deadline);
}

SimPorts::SimPorts(tolvik::sim::Board& board, const std::optional<std::string>& board_port,
                   const std::vector<std::string>& busy)
    : tolvik::sim::PortWorld(board, board_port.value_or("")), board_port_(board_port) {
  // A busy port is busy even when the board hangs on it.
  for (const std::string& name : busy) Place(name, Role::kBusy);
}

Twin::Twin(const TwinOptions& options, Observer observer, i2cWIN32::MessageBox box)
    : board(options.board),
      ports(board, options.port, options.busy),
      Form1(SayingWhyNot(
                tolvik::serial::Stacked(ports.Opener(), cli::Prepare(options.timing, board, clock)),
                "tolvikwin-sim"),
            std::move(box)),
      view(board) {
  board.SetTransactionObserver(
      [this, observer = std::move(observer)](const tolvik::wire::Transaction& transaction) {
        if (observer) observer(transaction);
        view.Refresh();
      });
  // Closing the board view leaves the program running; closing the form ends it.
  view.setAttribute(Qt::WA_QuitOnClose, false);
  const QRect form = Form1.frameGeometry();
  view.Place({form.right() + 17, form.top()});
}

Twin::~Twin() {
  // The bus object holds the board's port; it goes before the board does.
  i2cwin::I2CBus.reset();
}

void Twin::Show() {
  Form1.show();
  view.show();
}

}  // namespace gui
