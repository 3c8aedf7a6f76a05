#include "tool/twin.h"

#include <memory>
#include <optional>

#include "cli/board_options.h"
#include "cli/words.h"
#include "tolvik/sim/options.h"
#include "tool/numbers.h"

namespace tool {

using cli::Quoted;

namespace {

// A refusal, in the words of the parser that made it.
[[noreturn]] void Refuse(const std::string& error) { throw CLI::ValidationError(error); }

}  // namespace

std::string ParseSdaHeld(std::string_view value, long& clocks) {
  if (value == "forever") {
    clocks = tolvik::sim::SdaHolder::kForever;
    return "";
  }
  const std::optional<uint64_t> number = cli::ReadNumber(value);
  if (!number || *number < 1 || *number > static_cast<uint64_t>(kMaxHeldClocks)) {
    return "--sda-held: expected a count of clocks from 1 to " + std::to_string(kMaxHeldClocks) +
           ", or forever, got " + Quoted(value);
  }
  clocks = static_cast<long>(*number);
  return "";
}

std::string ParseCtsStuck(std::string_view value, tolvik::sim::CtsWire& wire) {
  if (value == "off") {
    wire = tolvik::sim::CtsWire::kAlwaysOff;
  } else if (value == "on") {
    wire = tolvik::sim::CtsWire::kAlwaysOn;
  } else {
    return "--cts-stuck: expected off or on, got " + Quoted(value);
  }
  return "";
}

void AddBoardOptions(CLI::App& app, tolvik::sim::BoardOptions& board) {
  cli::AddBoardOptions(app, board);
  app.add_option_function<std::string>(
         "--sda-held",
         [&board](const std::string& value) {
           if (std::string error = ParseSdaHeld(value, board.sda_held_clocks); !error.empty()) {
             Refuse(error);
           }
         },
         "a fault: a device holds SDA low from the start until\n"
         "SCL has fallen CLOCKS times, or for ever")
      ->type_name("CLOCKS|forever");
  app.add_option_function<std::string>(
         "--cts-stuck",
         [&board](const std::string& value) {
           if (std::string error = ParseCtsStuck(value, board.cts); !error.empty()) {
             Refuse(error);
           }
         },
         "a fault: the CTS wire is broken, CTS always off or on")
      ->type_name("off|on");
}

}  // namespace tool
