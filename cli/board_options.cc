#include "cli/board_options.h"

#include <vector>

#include "cli/apply_board_option.h"
#include "cli/run_options.h"

namespace cli {

namespace {

struct BoardOption {
  const char* name;
  const char* value;
  const char* help;
};

constexpr BoardOption kBoardOptions[] = {
    {"--absent", "expander|converter", "leave that device off the bus (may be repeated)"},
    {"--ain", "CH=VOLTS",
     "analog input CH (0 to 3) at VOLTS (0 to 4);\n"
     "defaults 0.50 1.50 2.50 3.50 V (may be repeated)"},
    {"--pin", "N=0",
     "hold expander pin N (0 to 7) low from outside\n"
     "(may be repeated; default none)"},
    {"--lines", "LINE[,LINE...]", "hold modem inputs on: dsr, ring, dcd (default none)"},
    {"--device", "KIND@ADDR[=FILE]",
     "a chip of a kind the board knows where its address\n"
     "pins put it, an EEPROM's contents kept in FILE; given\n"
     "at all, the board holds exactly these (may be repeated;\n"
     "default expander@0x20, converter@0x48)"},
    {"--temperature", "CELSIUS",
     "what every temperature sensor measures, -55 to 125\n"
     "(default 25)"},
};

}  // namespace

void AddBoardOptions(CommandLine& line, tolvik::sim::BoardOptions& board) {
  for (const BoardOption& option : kBoardOptions) {
    line.AddValue(option.name, option.value, option.help, CommandLine::Times::kRepeatable,
                  [&board, name = option.name](std::string_view value) {
                    return cli::ApplyBoardOption(name, value, board);
                  });
  }
}

void AddBoardOptions(CLI::App& app, tolvik::sim::BoardOptions& board) {
  for (const BoardOption& option : kBoardOptions) {
    const std::string name = option.name;
    app.add_option_function<std::vector<std::string>>(
           name,
           [&board, name](const std::vector<std::string>& values) {
             for (const std::string& value : values) {
               if (std::string error = cli::ApplyBoardOption(name, value, board); !error.empty()) {
                 throw CLI::ValidationError(error);
               }
             }
           },
           option.help)
        ->type_name(option.value)
        // One value to each: the word after it is the next option or the command's own.
        ->allow_extra_args(false);
  }
}

void AddTwinRunOptions(CommandLine& line, TwinOptions& options) {
  AddRunOptions(line, options.trace, options.log);
  AddSkipUnchanged(line, options.timing.skip_unchanged);
  AddTimingOptions(line, options.timing);
  AddHelp(line, options.help);
}

}  // namespace cli
