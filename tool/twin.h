// What makes tolvik-i2c-sim of tolvik-i2c: the board's options on its command line, among them
// where the chips sit and the faults to try check and recover on.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "cli/device_option.h"
#include "tolvik/sim/board.h"

namespace tool {

// --sda-held CLOCKS|forever: a device holds SDA low from power-up until SCL has fallen CLOCKS
// times (1 to 1000000), or for ever (tolvik::sim::SdaHolder::kForever).
inline constexpr long kMaxHeldClocks = 1000000;
std::string ParseSdaHeld(std::string_view value, long& clocks);

// --cts-stuck off|on: the CTS wire is broken and CTS reads always off, or always on.
std::string ParseCtsStuck(std::string_view value, tolvik::sim::CtsWire& wire);

// Adds the twin's board options to app, applied to board once the command line is read, each
// refused in the words of its parser: the board's options as every twin takes them
// (cli/board_options.h, --device among them), and the faults --sda-held and --cts-stuck (once
// each).
void AddBoardOptions(CLI::App& app, tolvik::sim::BoardOptions& board);

}  // namespace tool
