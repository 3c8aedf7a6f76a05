#include "twin/options.h"

#include <vector>

#include "sim/apply_option.h"
#include "twin/timing.h"

namespace twin {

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
};

}  // namespace

void AddBoardOptions(CommandLine& line, tolvik::sim::BoardOptions& board) {
  for (const BoardOption& option : kBoardOptions) {
    line.AddValue(option.name, option.value, option.help, CommandLine::Times::kRepeatable,
                  [&board, name = option.name](std::string_view value) {
                    return tolvik::sim::ApplyOption(name, value, board);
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
               if (std::string error = tolvik::sim::ApplyOption(name, value, board);
                   !error.empty()) {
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

void AddRunOptions(CommandLine& line, std::string& trace, bool& log) {
  line.AddValue("--trace", "FILE",
                "write the waveform of the whole run to FILE (VCD:\n"
                "SCL, SDA and the port lines, one step per call)",
                CommandLine::Times::kOnce, [&trace](std::string_view value) -> std::string {
                  if (value.empty()) return "--trace needs a file name";
                  trace = std::string(value);
                  return "";
                });
  line.AddFlag("--log",
               "the decoded bus transactions on standard error, one\n"
               "line each, and the count of platform calls at the end",
               log);
}

void AddTraceOptions(CLI::App& app, std::string& trace, bool& real, bool& time_given) {
  app.add_option_function<std::string>(
         "--trace",
         [&trace](const std::string& value) {
           if (value.empty()) throw CLI::ValidationError("--trace needs a file name");
           trace = value;
         },
         "write the waveform of the run to FILE (VCD: SCL, SDA\n"
         "and the port lines, one step per call)")
      ->type_name("FILE");
  app.add_option_function<std::string>(
         "--trace-time",
         [&real, &time_given](const std::string& value) {
           if (std::string error = ReadTraceTime(value, real); !error.empty()) {
             throw CLI::ValidationError(error);
           }
           time_given = true;
         },
         kTraceTimeHelp)
      ->type_name("steps|real");
}

void AddHelp(CommandLine& line, bool& help) { line.AddFlag("--help", "this text", help); }

}  // namespace twin
