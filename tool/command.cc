#include "tool/command.h"

#include "cli/numbers.h"

namespace tool {

namespace {

constexpr char kHeldLow[] =
    "SDA reads low with the bus idle, so nothing was sent: a device holds it (try 'tolvik-i2c "
    "recover'), it lacks its pull-up or is shorted to ground, or CTS never comes on; "
    "'tolvik-i2c check' says more";

}  // namespace

const char kUnreadable[] =
    "the port does not report its modem lines, so CTS cannot show SDA: the adapter needs a port "
    "(or USB converter) that has them";

const char kCtsAlwaysOn[] =
    "CTS following DTR: CTS stays on while DTR pulls SDA low: CTS does not sense SDA, or DTR "
    "does not reach it (check the adapter's CTS and DTR wiring; CTS always on)";

Result Failure(const std::string& text) { return {kExitFailed, "", "Error: " + text + "\n"}; }

void Pass(const Checkpoint& checkpoint) {
  if (checkpoint) checkpoint();
}

std::string Said(const tolvik::Error& error) {
  // A port that stopped working is said by the program around the command, which sees the
  // port's failure.
  if (error.code == tolvik::kBusHeld) return kHeldLow;
  if (error.code == tolvik::kNoModemLines) return kUnreadable;
  return error.message;
}

std::optional<Result> NotReady(tolvik::Bus& bus) {
  // A bus held low passes the test, so that recover can free the bus, and the command's first
  // transaction finds it.
  const tolvik::Status tested = bus.TestAdapter();
  if (tested) return std::nullopt;
  const tolvik::Error& error = tested.error();
  // The bus gives ENODEV for a CTS that never goes off as for a port that is gone; only the
  // port knows which.
  if (error.code == tolvik::kPortFailed && bus.failure() == 0) {
    return Failure(kCtsAlwaysOn);
  }
  return Failure(Said(error));
}

bool Unanswered(const tolvik::Error& error) {
  return (error.code == tolvik::kAddressNotAcknowledged ||
          error.code == tolvik::kDataNotAcknowledged) &&
         error.at.has_value();
}

std::string UnansweredAt(unsigned address, const tolvik::Position& where) {
  const std::string message = "message " + std::to_string(where.message + 1);
  if (where.byte == 0) {
    return "address " + cli::Hex2(address) + (where.message == 0 ? "" : " of " + message) +
           " not acknowledged";
  }
  return "byte " + std::to_string(where.byte) + " of " + message + " not acknowledged";
}

std::string FailureText(unsigned address, const tolvik::Error& error, size_t earlier) {
  if (!Unanswered(error)) return Said(error);
  return UnansweredAt(address, {earlier + error.at->message, error.at->byte});
}

std::string Of(uint8_t address) { return "the chip at " + cli::Hex2(address); }

}  // namespace tool
