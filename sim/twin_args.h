// The command line both twins share: the board's options, --trace, --log and --help, read the
// same way by each, with room for the options only one program has; and the closing line on
// the run both print with --log.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "sim/monitor.h"
#include "sim/options.h"

namespace sim {

struct TwinArgs {
  BoardOptions board;
  std::string trace;  // the VCD file; empty for none
  bool log = false;
  bool help = false;
};

// Options a program takes beyond the shared ones, each with a value. apply gets the name and
// the value and returns what is wrong with them, or "" when it took them.
struct ExtraOptions {
  std::function<bool(std::string_view name)> takes;
  std::function<std::string(std::string_view name, std::string_view value)> apply;
};

// Reads the arguments after the program name, as "--name value" or "--name=value". Returns what
// is wrong with them, or "" when every one was understood; on an error the options stay as
// they were, and whatever extra.apply took is the caller's to drop. program names the program
// in the messages.
std::string ParseTwinArgs(std::span<const std::string_view> args, std::string_view program,
                          TwinArgs& options, const ExtraOptions& extra = {});

// One line on the platform calls, transactions, violations and warnings of the whole run, then
// a line for each violation and each warning, every line starting with the program's name.
std::string Summary(const Monitor& monitor, std::string_view program);

}  // namespace sim
