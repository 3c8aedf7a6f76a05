#include "tolvik/bus/check.h"

#include <string>

#include "tolvik/bus/lines.h"
#include "tolvik/serial/port.h"

namespace tolvik::bus {

namespace {

std::optional<bool> Sda(serial::Port& port) {
  const std::optional<uint8_t> word = port.ModemStatus();
  if (!word) return std::nullopt;
  return (*word & serial::kCts) != 0;
}

Error Fault(int code, std::string text) { return Error{code, std::move(text), std::nullopt}; }

constexpr char kHeldText[] = "SDA reads low with the bus idle: a device holds it";
constexpr char kStuckOnText[] = "CTS stays on while DTR pulls SDA low: CTS does not sense SDA";

}  // namespace

std::optional<bool> SdaReleased(Master& master) {
  master.LineControl(kIdle);
  return Sda(master.port());
}

CtsFollowing TestCtsFollowing(Master& master) {
  serial::Port& port = master.port();
  master.LineControl(Lines(kLow, kLow));
  const std::optional<uint8_t> driven = port.ModemStatus();
  master.LineControl(Lines(kHigh, kLow));
  master.LineControl(kIdle);
  const std::optional<uint8_t> released = port.ModemStatus();
  if (!driven || !released) return CtsFollowing::kUnreadable;
  if ((*driven & serial::kCts) != 0) return CtsFollowing::kStuckOn;
  if ((*released & serial::kCts) == 0) return CtsFollowing::kStaysLow;
  return CtsFollowing::kFollows;
}

Status LineCheck::status() const {
  if (!sda_idle) return NoModemLinesError();
  if (!*sda_idle) return Fault(kBusHeld, kHeldText);
  switch (cts.value_or(CtsFollowing::kFollows)) {
    case CtsFollowing::kFollows:
      return {};
    case CtsFollowing::kStuckOn:
      return Fault(kPortFailed, kStuckOnText);
    case CtsFollowing::kStaysLow:
      return Fault(kBusHeld, "SDA stays low once DTR lets it go: something holds it");
    case CtsFollowing::kUnreadable:
      return NoModemLinesError();
  }
  return {};
}

LineCheck Check(Master& master) {
  LineCheck check;
  master.LineControl(kIdle);
  check.modem = master.port().ModemStatus();
  if (check.modem) check.sda_idle = (*check.modem & serial::kCts) != 0;
  if (check.sda_idle && *check.sda_idle) check.cts = TestCtsFollowing(master);
  return check;
}

Status Ready(Master& master, bool lines_released) {
  serial::Port& port = master.port();
  if (!lines_released) master.LineControl(kIdle);
  const std::optional<bool> sda = Sda(port);
  if (port.failure() != 0) {
    return PortFailedError(port.failure());
  }
  if (!sda) return NoModemLinesError();
  if (!*sda) return Fault(kBusHeld, kHeldText + std::string(", so nothing was sent"));
  return {};
}

Result<int> Recovery::result() const {
  switch (outcome) {
    case Outcome::kFree:
    case Outcome::kFreed:
      return clocks;
    case Outcome::kStillHeld:
      return Fault(kBusHeld, "SDA is still low after " + std::to_string(kRecoveryClocks) +
                                 " clocks: no device let go of it");
    case Outcome::kHeldAgain:
      return Fault(kBusHeld, "SDA came free after " + std::to_string(clocks) +
                                 " clocks, but reads low again after the STOP");
    case Outcome::kCtsStuckOn:
      return Fault(kPortFailed, kStuckOnText);
    case Outcome::kUnreadable:
      return NoModemLinesError();
  }
  return clocks;
}

Recovery Recover(Master& master) {
  serial::Port& port = master.port();
  Recovery recovery;
  master.LineControl(kIdle);
  std::optional<bool> high = Sda(port);
  // SDA that reads high may only be CTS that never goes off; then no recovery is needed or
  // could be seen to work.
  if (high && *high && TestCtsFollowing(master) == CtsFollowing::kStuckOn) {
    recovery.outcome = Recovery::Outcome::kCtsStuckOn;
    return recovery;
  }
  while (high && !*high && recovery.clocks < kRecoveryClocks) {
    // A clock with SDA released: a chip stuck in the middle of a byte sends its next bit.
    master.LineControl(Lines(kLow, kHigh));
    master.LineControl(kIdle);
    ++recovery.clocks;
    high = Sda(port);
  }
  if (!high) {
    recovery.outcome = Recovery::Outcome::kUnreadable;
    return recovery;
  }
  if (!*high) {
    recovery.outcome = Recovery::Outcome::kStillHeld;
    return recovery;
  }
  // The STOP ends whatever transaction a chip still thinks it is in.
  master.I2CStop();
  const std::optional<bool> after = Sda(port);
  if (!after || !*after) {
    recovery.outcome = Recovery::Outcome::kHeldAgain;
  } else {
    recovery.outcome = recovery.clocks == 0 ? Recovery::Outcome::kFree : Recovery::Outcome::kFreed;
  }
  return recovery;
}

}  // namespace tolvik::bus
