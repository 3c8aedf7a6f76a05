/*
 * Keeps one table of the simulated-board options and registers each of them on both front ends,
 * CommandLine and a CLI11 App, so every value goes through ApplyBoardOption. CommandLine applies
 * each value as it is read. CLI11 gathers an option's values and applies them in order in its
 * callback, throwing ValidationError at the first refusal. Options marked once refuse a repeat on
 * either front end. The converter's help text is built from the converter table, wrapped to match
 * the other help texts.
 */
#include "cli/board_options.h"

#include <span>
#include <string>
#include <vector>

#include "cli/apply_board_option.h"
#include "cli/run_options.h"
#include "tolvik/sim/serial_converter.h"

namespace cli {

namespace {

struct BoardOption {
  const char* name;
  const char* value;
  std::string help;
  // once makes the option kOnce on CommandLine and MultiOptionPolicy::Throw on CLI11; the rest may
  // be repeated.
  bool once = false;
};

// The converters' names, from their table, folded as the other helps are.
std::string ConverterHelp() {
  std::string help = "the converter between the port and the adapter, as\nits Linux driver makes it: ";
  // The length of the text after the last newline: "its Linux driver makes it: " is 27 characters.
  size_t line = help.size() - help.rfind('\n') - 1;
  const std::span<const tolvik::sim::SerialConverterKind> kinds =
      tolvik::sim::SerialConverterKinds();
  for (size_t i = 0; i < kinds.size(); ++i) {
    std::string word = kinds[i].name;
    if (i == 0) word += " (default)";
    // Commas follow all but the last two names, " or" follows the next-to-last, and nothing
    // follows the last. Three kinds a, b and c give "a (default), b or c".
    word += i + 2 < kinds.size() ? "," : i + 2 == kinds.size() ? " or" : "";
    // Starts a new line when the word and the space before it would pass 54 columns; a new line
    // takes no space before the word.
    if (line + 1 + word.size() > 54) {
      help += "\n";
      line = 0;
    } else if (i > 0) {
      help += " ";
      ++line;
    }
    help += word;
    line += word.size();
  }
  return help;
}

const std::vector<BoardOption>& BoardOptionTable() {
  // Built once, on the first call, so ConverterHelp runs only once. The table lives to the end of
  // the program, so its name pointers stay valid in the lambdas.
  static const std::vector<BoardOption> options = {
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
    {"--converter", "NAME", ConverterHelp(), true},
    {"--call-us", "N",
     "each call takes N us (0 to 1000000; default the\n"
     "converter's)",
     true},
    {"--status-us", "N",
     "the status shows a change of the lines N us late, a\n"
     "copy as a converter reports it (0: read at the call;\n"
     "0 to 1000000; default the converter's)",
     true},
  };
  return options;
}

}  // namespace

void AddBoardOptions(CommandLine& line, tolvik::sim::BoardOptions& board) {
  for (const BoardOption& option : BoardOptionTable()) {
    line.AddValue(option.name, option.value, option.help,
                  option.once ? CommandLine::Times::kOnce : CommandLine::Times::kRepeatable,
                  [&board, name = option.name](std::string_view value) {
                    return cli::ApplyBoardOption(name, value, board);
                  });
  }
}

void AddBoardOptions(CLI::App& app, tolvik::sim::BoardOptions& board) {
  for (const BoardOption& option : BoardOptionTable()) {
    const std::string name = option.name;
    CLI::Option* added = app.add_option_function<std::vector<std::string>>(
           name,
           [&board, name](const std::vector<std::string>& values) {
             for (const std::string& value : values) {
               // Values are applied in order, so those before a refused one stay applied.
               if (std::string error = cli::ApplyBoardOption(name, value, board); !error.empty()) {
                 throw CLI::ValidationError(error);
               }
             }
           },
           option.help)
        ->type_name(option.value)
        // One value to each: the word after it is the next option or the command's own.
        ->allow_extra_args(false);
    if (option.once) added->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  }
}

void AddTwinRunOptions(CommandLine& line, TwinOptions& options) {
  // Registered in this order: --trace and --log, --skip-unchanged, the timing options, then
  // --help.
  AddRunOptions(line, options.trace, options.log);
  AddSkipUnchanged(line, options.timing.skip_unchanged);
  AddTimingOptions(line, options.timing);
  AddHelp(line, options.help);
}

}  // namespace cli
