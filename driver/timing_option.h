// --khz and --skip-unchanged, as the real programs read them. --khz is the most the bus's
// clock may run at, which the timing floor in front of the port keeps.
#pragma once

#include <CLI/CLI.hpp>

#include "tolvik/serial/bus_timing.h"

namespace timing_option {

inline constexpr int kDefaultKhz = tolvik::serial::kStandardModeKhz;

// Adds --khz N to app: 1 to 400, or 0 for no floor at all; given once, default 100.
CLI::Option* Add(CLI::App& app, int& khz);

// Adds --skip-unchanged to app. The programs that show their calls make all of them unless
// asked; skip stays false without it.
CLI::Option* AddSkipUnchanged(CLI::App& app, bool& skip);

}  // namespace timing_option
