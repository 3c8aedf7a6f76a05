// What makes tolvik-i2c-sim of tolvik-i2c: the board's options on its command line, among them
// where the chips sit and the faults to try check and recover on, and the board itself on the
// port the run opens.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "tolvik/serial/opener.h"
#include "tolvik/sim/board.h"
#include "tool/device_option.h"
#include "twin/timing.h"
#include "twin/wire_view.h"

namespace tool {

// --sda-held CLOCKS|forever: a device holds SDA low from power-up until SCL has fallen CLOCKS
// times (1 to 1000000), or for ever (tolvik::sim::SdaHolder::kForever).
inline constexpr long kMaxHeldClocks = 1000000;
std::string ParseSdaHeld(std::string_view value, long& clocks);

// --cts-stuck off|on: the CTS wire is broken and CTS reads always off, or always on.
std::string ParseCtsStuck(std::string_view value, tolvik::sim::CtsWire& wire);

// Adds the twin's board options to app, applied to board once the command line is read, each
// refused in the words of its parser: --absent, --ain, --pin and --lines as the other twins take
// them (twin/options.h),
// --device KIND@ADDR (repeatable; with it the board holds exactly the chips given, and --absent
// is refused), --sda-held and --cts-stuck (once each).
void AddBoardOptions(CLI::App& app, tolvik::sim::BoardOptions& board);

// The board behind the port named, lent for as long as the board lives; every other port is
// missing.
tolvik::serial::Opener BoardOpener(tolvik::sim::Board& board, std::string_view port);

// The board's own wire, for --log and --trace; the trace in steps, or in real time.
class BoardWire final : public twin::Wire {
 public:
  explicit BoardWire(tolvik::sim::Board& board, const twin::Timing& timing = {})
      : board_(board), timing_(timing) {}
  void StartTrace(std::ostream& out) override { twin::StartTrace(timing_, board_, out); }
  void SetTransactionObserver(tolvik::wire::Monitor::Observer observer) override {
    board_.SetTransactionObserver(std::move(observer));
  }
  const tolvik::wire::Monitor& monitor() const override { return board_.monitor(); }

 private:
  tolvik::sim::Board& board_;
  twin::Timing timing_;
};

}  // namespace tool
