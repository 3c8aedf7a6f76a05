// What makes tolvikwin-sim of tolvikwin: its command line, the COM ports as the simulated board
// and the other programs on the machine leave them, and the two windows on that board.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/board_options.h"
#include "gui/board_view.h"
#include "gui/i2cwin.h"
#include "tolvik/serial/clock.h"
#include "tolvik/serial/opener.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/ports.h"

namespace gui {

// The shared options, and where the board and the other programs' ports are.
struct TwinOptions : cli::TwinOptions {
  // The port the board hangs on; nullopt when it hangs on none.
  std::optional<std::string> port = "COM1";
  // Ports another process holds.
  std::vector<std::string> busy;
};

// Reads the arguments after the program name, as "--name value" or "--name=value". Returns what
// is wrong with them, or "" when every one was understood; on an error the options stay as
// they were.
std::string ParseTwinOptions(std::span<const std::string_view> args, TwinOptions& options);

// The --help text, lines ending in a newline.
std::string TwinUsage();

// The machine's COM ports as the window program finds them: the board's port opens, once at a
// time as a real one does, busy ports are held by someone else, and the rest do not exist.
class SimPorts : public tolvik::sim::PortWorld {
 public:
  SimPorts(tolvik::sim::Board& board, const std::optional<std::string>& board_port,
           const std::vector<std::string>& busy);

  // Whether the board's port is held.
  bool held() const { return board_port_ && Held(*board_port_); }

 private:
  std::optional<std::string> board_port_;
};

// The clock a slow port's calls wait on. A press on such a port takes seconds, in which the
// windows must still repaint and a stop signal must still be heard: its waits serve the event
// loop. What a person does meanwhile (a click, a key) waits for the press to end, as it would
// with nothing served.
class ServingClock final : public tolvik::serial::Clock {
 public:
  int64_t Now() override;
  void WaitUntil(int64_t deadline) override;
  // Whether the event loop is being served from a wait, in the middle of a press's bus work.
  bool serving() const { return serving_; }

 private:
  int64_t served_ = 0;
  bool serving_ = false;
};

// The board, its ports and both windows, wired so that the board view follows every
// transaction. The form comes first on the screen, the board view beside it.
class Twin {
 public:
  using Observer = std::function<void(const tolvik::wire::Transaction&)>;

  // observer, when set, hears of each transaction as it ends (for the log).
  explicit Twin(const TwinOptions& options, Observer observer = {},
                i2cWIN32::MessageBox box = i2cWIN32::ShowMessageBox);
  Twin(const Twin&) = delete;
  Twin& operator=(const Twin&) = delete;
  ~Twin();

  void Show();

  // Before the board, whose calls wait on it.
  ServingClock clock;
  tolvik::sim::Board board;
  SimPorts ports;
  i2cwin::TForm1 Form1;
  BoardView view;
};

}  // namespace gui
