#include "tool/recover.h"

#include <memory>
#include <string>

#include "tolvik/bus/check.h"

namespace tool {

Result Recover(tolvik::Bus& bus) {
  using Outcome = tolvik::bus::Recovery::Outcome;
  const tolvik::bus::Recovery recovery = bus.Recover();
  const int clocks = recovery.clocks;
  switch (recovery.outcome) {
    case Outcome::kFree:
      return {kExitOk, "SDA was high, nothing held the bus; sent a STOP\n", ""};
    case Outcome::kFreed:
      return {kExitOk,
              "SDA was held low and came free after " + std::to_string(clocks) +
                  (clocks == 1 ? " clock" : " clocks") + "; sent a STOP: the bus is free\n",
              ""};
    case Outcome::kStillHeld:
      return Failure("SDA is still low after " + std::to_string(kRecoveryClocks) +
                     " clocks: no device let go of it yet. A device that holds it longer lets go "
                     "after more ('tolvik-i2c recover' again); SDA shorted to ground or without "
                     "its pull-up, or a broken CTS wire (CTS always off), keep it low; "
                     "'tolvik-i2c check' says more");
    case Outcome::kHeldAgain:
      return Failure("SDA came free after " + std::to_string(clocks) +
                     " clocks, but reads low again after the STOP");
    case Outcome::kCtsStuckOn:
      // SDA that reads high may only be CTS that never goes off; then no recovery is needed or
      // could be seen to work.
      return Failure(kCtsAlwaysOn);
    case Outcome::kUnreadable:
      break;
  }
  return Failure(kUnreadable);
}

namespace {

class RecoverCommand final : public Command {
 public:
  std::string Action(const std::string& port) const override {
    return "clock SCL up to nine times and send a STOP on " + port;
  }
  int Run(Session& s) const override {
    tolvik::Bus& bus = *s.link.bus();
    return Tell(s, bus, Recover(bus));
  }
};

ReadCommand Read(std::span<const std::string> words) {
  if (!words.empty()) {
    return Settled{"Error: recover takes no words; '" + words.front() + "' is one too many\n",
                   kExitUsage};
  }
  return std::make_unique<RecoverCommand>();
}

}  // namespace

const CommandRow& RecoverRow() {
  static const CommandRow row{
      "recover", "free a bus whose SDA a device holds low",
      "Usage: tolvik-i2c [--port PORT] [-y] recover\n"
      "  While SDA reads low, clocks SCL with SDA released, up to nine times, until the\n"
      "  device lets go; then sends a STOP, and says whether the bus is free.\n",
      Read, true};
  return row;
}

}  // namespace tool
