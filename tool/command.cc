#include "tool/command.h"

#include "cli/cli.h"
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

std::string Said(const tolvik::Error& error) {
  // A port that stopped working is said by the program around the command, which sees the
  // port's failure.
  if (error.code == tolvik::kBusHeld) return kHeldLow;
  if (error.code == tolvik::kNoModemLines) return kUnreadable;
  return error.message;
}

std::optional<std::string> AdapterProblem(tolvik::Bus& bus) {
  // A bus held low passes the test, so that recover can free the bus, and the command's first
  // transaction finds it.
  const tolvik::Status tested = bus.TestAdapter();
  if (tested) return std::nullopt;
  const tolvik::Error& error = tested.error();
  // The bus gives ENODEV for a CTS that never goes off as for a port that is gone; only the
  // port knows which.
  if (error.code == tolvik::kPortFailed && bus.failure() == 0) return kCtsAlwaysOn;
  return Said(error);
}

bool Acknowledged(std::string_view answer, bool yes_by_default) {
  if (answer.empty() || answer.back() != '\n') return false;
  if (answer[0] == 'y' || answer[0] == 'Y') return true;
  if (answer[0] == 'n' || answer[0] == 'N') return false;
  return yes_by_default;
}

const char kWarning[] = "WARNING! This program can confuse your I2C bus, cause data loss and worse!\n";
const char kAborting[] = "Aborting on user request.\n";

std::string VersionLine(const std::string& command) {
  return "tolvik-i2c " + command + " version " + std::string(cli::Version()) + "\n";
}

std::string BytesLine(std::span<const uint8_t> bytes) {
  std::string line;
  for (const uint8_t byte : bytes) {
    if (!line.empty()) line += ' ';
    line += cli::Hex2(byte);
  }
  return line + "\n";
}

}  // namespace tool
