// What makes tolvik-sim of tolvik: its command line. The board goes behind COM1
// (tolvik::sim::PortWorld), where the program opens its port.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cli/board_options.h"

namespace console {

// tolvik-sim takes the shared options and nothing else.
using TwinOptions = cli::TwinOptions;

// Reads the arguments after the program name, as "--name value" or "--name=value". Returns what
// is wrong with them, or "" when every one was understood; on an error the options stay as
// they were.
std::string ParseTwinOptions(std::span<const std::string_view> args, TwinOptions& options);

// The --help text, lines ending in a newline.
std::string TwinUsage();

}  // namespace console
