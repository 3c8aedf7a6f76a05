// What makes tolvik-sim of tolvik: its command line and the opener that hands the program the
// simulated board's adapter instead of a tty.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tolvik/serial/opener.h"
#include "tolvik/sim/board.h"
#include "twin/options.h"

namespace console {

// tolvik-sim takes the shared options and nothing else.
using TwinOptions = twin::Options;

// Reads the arguments after the program name, as "--name value" or "--name=value". Returns what
// is wrong with them, or "" when every one was understood; on an error the options stay as
// they were.
std::string ParseTwinOptions(std::span<const std::string_view> args, TwinOptions& options);

// The --help text, lines ending in a newline.
std::string TwinUsage();

// The board on COM1, lent for as long as the board lives; every other port is missing.
tolvik::serial::Opener BoardOpener(tolvik::sim::Board& board);

}  // namespace console
