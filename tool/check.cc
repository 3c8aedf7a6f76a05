#include "tool/check.h"

#include <memory>
#include <string>

#include "tolvik/bus/check.h"
#include "tolvik/serial/port.h"

namespace tool {

namespace {

std::string OnOff(uint8_t word, uint8_t flag) { return (word & flag) != 0 ? "on" : "off"; }

}  // namespace

Result Check(tolvik::Bus& bus) {
  const tolvik::bus::LineCheck check = bus.Check();
  Result result;
  int faults = 0;
  const auto fault = [&](const std::string& line) {
    result.out += line + "\n";
    ++faults;
  };

  if (!check.sda_idle) {
    fault("SDA with the bus idle: unreadable: " + std::string(kUnreadable));
  } else if (!*check.sda_idle) {
    fault(
        "SDA with the bus idle: low: a device holds it (try 'tolvik-i2c recover'), it lacks its "
        "pull-up or is shorted to ground, or the CTS wire is broken (CTS always off)");
    result.out += "CTS following DTR: not tested, since SDA reads low already\n";
  } else {
    result.out += "SDA with the bus idle: high, ok\n";
    switch (check.cts.value_or(tolvik::bus::CtsFollowing::kUnreadable)) {
      case tolvik::bus::CtsFollowing::kUnreadable:
        fault("CTS following DTR: unreadable: " + std::string(kUnreadable));
        break;
      case tolvik::bus::CtsFollowing::kStuckOn:
        fault(kCtsAlwaysOn);
        break;
      case tolvik::bus::CtsFollowing::kStaysLow:
        fault(
            "CTS following DTR: SDA stays low once DTR lets it go: something holds it, or it "
            "lacks its pull-up");
        break;
      case tolvik::bus::CtsFollowing::kFollows:
        result.out += "CTS following DTR: low while DTR pulls SDA low, high once released, ok\n";
        break;
    }
  }
  if (check.modem) {
    result.out += "DSR: " + OnOff(*check.modem, tolvik::serial::kDsr) + "\n";
    result.out += "ring: " + OnOff(*check.modem, tolvik::serial::kRing) + "\n";
    result.out += "DCD: " + OnOff(*check.modem, tolvik::serial::kDcd) + "\n";
  }
  if (faults > 0) {
    result.code = kExitFailed;
    result.err = "Error: the check found " +
                 (faults == 1 ? std::string("a fault") : std::to_string(faults) + " faults") + "\n";
  }
  return result;
}

namespace {

class CheckCommand final : public Command {
 public:
  std::string Action(const std::string& port) const override {
    return "drive SDA and SCL on " + port + " to test the adapter";
  }
  int Run(Session& s) const override {
    tolvik::Bus& bus = *s.link.bus();
    return Tell(s, bus, Check(bus));
  }
};

ReadCommand Read(std::span<const std::string> words) {
  if (!words.empty()) {
    return Settled{"Error: check takes no words; '" + words.front() + "' is one too many\n",
                   kExitUsage};
  }
  return std::make_unique<CheckCommand>();
}

}  // namespace

const CommandRow& CheckRow() {
  static const CommandRow row{
      "check", "test the adapter and say what is wrong",
      "Usage: tolvik-i2c [--port PORT] [-y] check\n"
      "  Looks at SDA with the bus idle, drives SDA low and lets it go to see CTS follow\n"
      "  DTR, and reads DSR, ring and DCD. A fault is named in words to act on, and\n"
      "  fails the command.\n",
      Read, true};
  return row;
}

}  // namespace tool
