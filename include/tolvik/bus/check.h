// The bus and its adapter looked at before it is trusted, and a bus that a chip holds set free.
// With a passive adapter a held SDA is not seen by any transfer: every byte reads as
// acknowledged and every byte read as 0x00. So SDA is read with both lines released before a
// transaction, and CTS must be seen to follow DTR once.
#pragma once

#include <cstdint>
#include <string>
#include <optional>

#include "tolvik/bus/master.h"
#include "tolvik/error.h"

namespace tolvik::bus {

// SDA with both lines released: nullopt when the port cannot report its modem lines. On a port
// whose status may come late, a low SDA is read again until it reads high, for at most
// kFollowBound, since the lines may just have been released.
std::optional<bool> SdaReleased(Master& master);

// Whether CTS follows DTR: SDA driven low while SCL is low, then released while SCL is high (a
// STOP on an idle bus, which no chip takes for anything).
enum class CtsFollowing {
  kFollows,     // low while DTR pulls SDA low, high once released
  kStuckOn,     // on while DTR pulls SDA low: CTS does not sense SDA, or DTR does not reach it
  kStaysLow,    // low once DTR lets go: something holds SDA, or it lacks its pull-up
  kUnreadable,  // the modem lines could not be read
};
// assert: bus idle, SDA read high.
CtsFollowing TestCtsFollowing(Master& master);

// How the port's status follows its lines, as the test of CTS following DTR measured it.
struct StatusTiming {
  bool fresh = true;   // the port reads its status at the call (serial::Port::status_fresh)
  int64_t call = 0;    // ns, the shortest line call of the test
  int64_t read = 0;    // ns, the shortest status read of the test
  int64_t delay = 0;   // ns from a change of DTR until the status showed it; 0: at once
  int64_t hold = 0;    // ns a status read after a line change waits: the delay with a margin
};

// The longest a status may take to follow DTR before CTS counts as not following it.
inline constexpr int64_t kFollowBound = 100'000'000;

struct CtsTest {
  CtsFollowing following = CtsFollowing::kFollows;
  StatusTiming timing;
  // ns the status was read for without following, when it never did: one read on a port whose
  // status is fresh, kFollowBound on one whose status may come late.
  int64_t read_for = 0;
};

// The same test, timed on the port's clock. On a port whose status is fresh it makes exactly
// TestCtsFollowing's calls: the status follows at the first read or not at all. On one whose
// status may come late (a copy of what a converter last reported) the status is read again
// until it follows, for at most kFollowBound, three times over each edge, and the longest wait
// is the port's status delay.
// assert: bus idle, SDA read high.
CtsTest MeasureCtsFollowing(Master& master);

// What a CTS that stays on says, with what was measured: "CTS stays on while DTR pulls SDA low:
// ..." after one read of a fresh status, "CTS stays on for 100 ms while ..." after reading a
// late one for that long.
std::string StuckOnText(const CtsTest& test);

// What Check found, each line as it stands with the bus idle.
struct LineCheck {
  std::optional<bool> sda_idle;  // SDA with both lines released; nullopt: unreadable
  // Tested only when SDA reads high.
  std::optional<CtsFollowing> cts;
  std::optional<uint8_t> modem;  // the status word at rest (DSR, ring, DCD), when readable
  // How the status followed DTR, when CTS was tested.
  std::optional<CtsTest> measured;
  // Ok, or the first fault found: kBusHeld (SDA low), kPortFailed (CTS stuck on, or SDA not
  // coming free), kNoModemLines.
  Status status() const;
};
LineCheck Check(Master& master);

// Ok, or why no transaction can be made now: the port has stopped working (kPortFailed), it
// cannot read SDA (kNoModemLines), or SDA reads low with both lines released (kBusHeld).
// lines_released: the caller knows both lines are high already, as the last STOP left them, so
// only SDA is read.
Status Ready(Master& master, bool lines_released);

// The bus clear of a chip stuck in the middle of a byte: while SDA reads low, up to
// kRecoveryClocks clocks with SDA released, then a STOP.
inline constexpr int kRecoveryClocks = 9;
struct Recovery {
  enum class Outcome {
    kFree,        // SDA was high: nothing held it; the STOP was sent
    kFreed,       // SDA came free after clocks clocks; the STOP was sent
    kStillHeld,   // SDA still low after kRecoveryClocks clocks; no STOP
    kHeldAgain,   // SDA came free after clocks clocks, but reads low again after the STOP
    kCtsStuckOn,  // SDA read high, but CTS does not follow DTR: nothing can be seen to work
    kUnreadable,  // the modem lines could not be read
  };
  Outcome outcome = Outcome::kFree;
  int clocks = 0;
  // Ok for kFree and kFreed; otherwise the error, with an English line.
  Result<int> result() const;
};
Recovery Recover(Master& master);

}  // namespace tolvik::bus
