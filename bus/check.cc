#include "tolvik/bus/check.h"

#include <algorithm>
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

// "2.1 ms", "40 us", "100 ms": a time as a person reads it.
std::string Millis(int64_t nanos) {
  if (nanos < 1'000'000) return std::to_string((nanos + 500) / 1000) + " us";
  const int64_t tenths = (nanos + 50'000) / 100'000;
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") +
         " ms";
}

// Between two reads of a status that has not followed yet: short while the wait is short, then
// an eighth of it, so that a late status costs a few dozen reads and is measured within 1/8.
constexpr int64_t kShortestPoll = 20'000;
// Edges of each kind measured on a port whose status comes late: a converter reports at its
// own intervals, so one change waits longer than another.
constexpr int kEdges = 3;

// The status read until CTS is want, from changed on, as the port allows; what was read.
struct Follow {
  std::optional<uint8_t> word;  // the last one read
  bool followed = false;
  int64_t after = 0;  // ns from changed to the read that followed, or to the last read's end
};

class Timed {
 public:
  explicit Timed(Master& master)
      : master_(master), port_(master.port()), clock_(port_.clock()) {
    timing_.fresh = port_.status_fresh();
  }

  // The line code; the time changed is when it returned. both: the code changes both lines, so
  // that it is two calls even behind a port that leaves out the calls that change nothing, and
  // its time is that of two.
  int64_t Line(uint8_t code, bool both = false) {
    const int64_t begin = clock_.Now();
    master_.LineControl(code);
    const int64_t end = clock_.Now();
    if (both) Shortest(call_, (end - begin) / 2);
    return end;
  }

  Follow Until(bool want, int64_t changed) {
    Follow follow;
    for (bool first = true;; first = false) {
      const int64_t begin = clock_.Now();
      follow.word = port_.ModemStatus();
      const int64_t end = clock_.Now();
      Shortest(read_, end - begin);
      if (!follow.word) return follow;
      if (((*follow.word & serial::kCts) != 0) == want) {
        follow.followed = true;
        // The first read after the change is as soon as any read can be: nothing to wait for.
        follow.after = first ? 0 : begin - changed;
        return follow;
      }
      follow.after = end - changed;
      if (timing_.fresh || follow.after >= kFollowBound || port_.failure() != 0) return follow;
      clock_.WaitUntil(end + std::max(kShortestPoll, follow.after / 8));
    }
  }

  StatusTiming& timing() {
    timing_.call = call_.value_or(0);
    timing_.read = read_.value_or(0);
    return timing_;
  }

 private:
  static void Shortest(std::optional<int64_t>& shortest, int64_t length) {
    if (!shortest || length < *shortest) shortest = length;
  }

  Master& master_;
  serial::Port& port_;
  serial::Clock& clock_;
  StatusTiming timing_;
  std::optional<int64_t> call_;
  std::optional<int64_t> read_;
};

}  // namespace

std::optional<bool> SdaReleased(Master& master) {
  Timed timed(master);
  const int64_t changed = timed.Line(kIdle);
  const Follow follow = timed.Until(true, changed);
  if (!follow.word) return std::nullopt;
  return follow.followed;
}

CtsTest MeasureCtsFollowing(Master& master) {
  Timed timed(master);
  CtsTest test;
  const int edges = timed.timing().fresh ? 1 : kEdges;
  for (int edge = 0; edge < edges; ++edge) {
    const Follow driven = timed.Until(false, timed.Line(Lines(kLow, kLow), true));
    timed.Line(Lines(kHigh, kLow));
    const int64_t released_at = timed.Line(kIdle);
    // Once CTS has not gone off, there is nothing to wait for as it comes back.
    const Follow released = driven.followed ? timed.Until(true, released_at)
                                            : Follow{.word = master.port().ModemStatus()};
    if (!driven.word || !released.word) {
      test.following = CtsFollowing::kUnreadable;
    } else if (!driven.followed) {
      test.following = CtsFollowing::kStuckOn;
      test.read_for = driven.after;
    } else if (!released.followed) {
      test.following = CtsFollowing::kStaysLow;
      test.read_for = released.after;
    }
    if (test.following != CtsFollowing::kFollows) break;
    StatusTiming& timing = timed.timing();
    timing.delay = std::max({timing.delay, driven.after, released.after});
    // A status that followed at once, edge after edge, is as good as fresh.
    if (timing.delay == 0) break;
  }
  test.timing = timed.timing();
  // A report that comes at the converter's next interval can be later than any measured.
  test.timing.hold = test.timing.delay + test.timing.delay / 4;
  return test;
}

CtsFollowing TestCtsFollowing(Master& master) { return MeasureCtsFollowing(master).following; }

std::string StuckOnText(const CtsTest& test) {
  if (test.timing.fresh) {
    return "CTS stays on while DTR pulls SDA low: CTS does not sense SDA, or DTR does not reach "
           "it";
  }
  return "CTS stays on for " + Millis(test.read_for) +
         " while DTR pulls SDA low: CTS does not sense SDA, DTR does not reach it, or the "
         "port's status comes later than " +
         Millis(kFollowBound);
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
  if (check.sda_idle && *check.sda_idle) {
    check.measured = MeasureCtsFollowing(master);
    check.cts = check.measured->following;
  }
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
