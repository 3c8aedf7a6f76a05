// The options both twins take: the board's, --trace, --log and --help, added to a twin's command
// line by the same code, so that each reads them, refuses them and shows them alike.
#pragma once

#include <string>

#include "tolvik/sim/options.h"
#include "twin/command_line.h"
#include "twin/timing.h"

namespace twin {

struct Options {
  sim::BoardOptions board;
  std::string trace;  // the VCD file; empty for none
  bool log = false;
  bool help = false;
  Timing timing;
};

// --absent, --ain, --pin and --lines, each applied to board as it is read, by the rules of
// sim::ApplyOption; each may be repeated.
void AddBoardOptions(CommandLine& line, sim::BoardOptions& board);
// The same four on a program's own CLI11 app, one with commands as twin::CommandLine has none,
// applied once the whole command line is read; a refusal is thrown as CLI::ValidationError in
// sim::ApplyOption's words.
void AddBoardOptions(CLI::App& app, sim::BoardOptions& board);

// --trace FILE (once, and a name) and --log.
void AddRunOptions(CommandLine& line, std::string& trace, bool& log);

// --help.
void AddHelp(CommandLine& line, bool& help);

}  // namespace twin
