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

// A value option that may be given again and again, each value applied in order.
CLI::Option* Repeatable(CLI::App& app, const std::string& name, const std::string& value_name,
                        const std::string& help,
                        std::function<void(const std::string& value)> apply) {
  return app
      .add_option_function<std::vector<std::string>>(
          name,
          [apply](const std::vector<std::string>& values) {
            for (const std::string& value : values) apply(value);
          },
          help)
      ->type_name(value_name)
      ->allow_extra_args(false);
}

}  // namespace

std::string ParseSdaHeld(std::string_view value, long& clocks) {
  if (value == "forever") {
    clocks = tolvik::sim::SdaHolder::kForever;
    return "";
  }
  const std::optional<uint64_t> number = ReadNumber(value);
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
  // After --absent, whose callback CLI11 runs first, as it was added first.
  auto devices = std::make_shared<std::vector<PlacedDevice>>();
  Repeatable(app, "--device", "KIND@ADDR",
             "a chip where its address pins put it: expander@0x20\n"
             "to 0x27 (or 0x38 to 0x3f, its A variant), converter@0x48\n"
             "to 0x4f; given at all, the board holds exactly these\n"
             "(may be repeated; default expander@0x20, converter@0x48)",
             [&board, devices](const std::string& value) {
               if (!board.expander_present || !board.converter_present) {
                 Refuse(
                     "--device: --absent has no place beside it; give --device for each chip "
                     "the board is to hold");
               }
               if (std::string error = AddDevice(value, *devices); !error.empty()) Refuse(error);
               const PlacedDevice& placed = devices->back();
               board.devices.push_back({placed.kind == DeviceKind::kExpander
                                            ? tolvik::sim::Placement::Kind::kExpander
                                            : tolvik::sim::Placement::Kind::kConverter,
                                        placed.address});
             });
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
