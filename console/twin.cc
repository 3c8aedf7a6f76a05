#include "console/twin.h"

#include <memory>
#include <optional>

#include "serial/port.h"

namespace tolvik {

namespace {

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

std::string ParseTwinOptions(std::span<const std::string_view> args, TwinOptions& options) {
  TwinOptions parsed = options;
  bool trace_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view name = args[i];
    std::optional<std::string_view> value;
    if (!name.starts_with("--") || name == "--") {
      return "unexpected argument " + Quoted(name) + "; tolvik-sim takes options only";
    }
    if (const size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    if (name == "--help" || name == "--log") {
      if (value) return name == "--log" ? "--log takes no value" : "--help takes no value";
      (name == "--help" ? parsed.help : parsed.log) = true;
      continue;
    }
    if (name != "--trace" && !sim::IsBoardOption(name)) return "unknown option " + Quoted(name);
    if (!value) {
      if (i + 1 == args.size()) return std::string(name) + " needs a value";
      value = args[++i];
    }
    if (name == "--trace") {
      if (trace_given) return "--trace given twice";
      if (value->empty()) return "--trace needs a file name";
      trace_given = true;
      parsed.trace = std::string(*value);
      continue;
    }
    if (std::string error = sim::ApplyOption(name, *value, parsed.board); !error.empty()) {
      return error;
    }
  }
  options = std::move(parsed);
  return "";
}

std::string TwinUsage() {
  return "usage: tolvik-sim [options]\n"
         "Runs the tolvik demonstration on a simulated board: a port expander at 0x20 and an\n"
         "A/D and D/A converter at 0x48, behind the adapter on COM1. Press Enter between the\n"
         "stages; with standard input at its end it runs straight through.\n"
         "\n"
         "options (each also as --name=value):\n" +
         sim::OptionsUsage() +
         "  --trace FILE                 write the waveform of the whole run to FILE (VCD:\n"
         "                               SCL, SDA and the port lines, one step per call)\n"
         "  --log                        the decoded bus transactions on standard error, one\n"
         "                               line each, and the count of platform calls at the end\n"
         "  --help                       this text\n";
}

serial::Opener BoardOpener(sim::Board& board) {
  return [&board](std::string_view name) {
    if (name != "COM1") return serial::Failed(serial::OpenError::kMissing, std::string(name));
    return serial::Opened(std::make_unique<serial::BorrowedPort>(board.adapter()),
                          "simulated board");
  };
}

}  // namespace tolvik
