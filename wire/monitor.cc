#include "tolvik/wire/monitor.h"

#include <cstdio>

namespace tolvik::wire {

namespace {

constexpr const char* kReadEndedAfterAcknowledge =
    "read ended after an acknowledge: the slave was sending its next byte; the last byte read "
    "takes a not-acknowledge";

}  // namespace

std::string Format(const Transaction& transaction) {
  std::string line = "S";
  for (size_t i = 0; i < transaction.bytes.size(); ++i) {
    const uint8_t byte = transaction.bytes[i];
    const char answer = i < transaction.acked.size() && transaction.acked[i] ? 'A' : 'N';
    char text[24];
    if (i == 0) {
      std::snprintf(text, sizeof text, " 0x%02X %c %c", byte >> 1, (byte & 1) != 0 ? 'R' : 'W',
                    answer);
    } else {
      std::snprintf(text, sizeof text, " | %02X %c", byte, answer);
    }
    line += text;
  }
  if (transaction.stopped) line += " | P";
  for (const std::string& warning : transaction.warnings) line += "  (warning: " + warning + ")";
  return line;
}

void Monitor::BusChanged(bool scl, bool sda) {
  const Edge edge = watch_.Next(scl, sda);
  if (edge == BusEvent::kNone) return;
  if (edge == BusEvent::kStart) return OnStart();
  if (edge == BusEvent::kStop) return OnStop();
  switch (state_) {
    case State::kFindStart:
      OnFindStart(edge);
      break;
    case State::kFindAddress:
    case State::kFindData:
      OnFindByte(edge);
      break;
    case State::kFindAck:
      OnFindAck(edge);
      break;
  }
}

void Monitor::CallDone(Call call, const LineLevels& lines) {
  // Still counted as the call in progress, as everything the bus did during it.
  if (call == Call::kDtrOn && !dtr_ && lines.dtr && lines.scl) MasterReleasedSda(lines);
  dtr_ = lines.dtr;
  switch (call) {
    case Call::kBreakOn:
      ++calls_.break_on;
      break;
    case Call::kBreakOff:
      ++calls_.break_off;
      break;
    case Call::kDtrOn:
      ++calls_.dtr_on;
      break;
    case Call::kDtrOff:
      ++calls_.dtr_off;
      break;
    case Call::kModemStatus:
      ++calls_.modem_status;
      break;
  }
}

void Monitor::OnStart() {
  idle_clock_ = false;
  if (state_ != State::kFindStart) {
    CheckCondition("START");
    End(false);
  }
  Begin();
}

void Monitor::OnStop() {
  idle_clock_ = false;
  // A STOP on a bus already idle is how a master makes sure of it; nothing to decode.
  if (state_ == State::kFindStart) return;
  CheckCondition("STOP");
  if (state_ == State::kFindAddress && bits_ < 2) {
    Warn(Warning::kEmptyMessage, "START followed at once by a STOP: an empty message");
  }
  if (ReadGoingOnAfterAcknowledge()) {
    Warn(Warning::kReadEndedAfterAcknowledge, kReadEndedAfterAcknowledge);
  }
  End(true);
}

// The STOP itself, when it happens, is seen as a bus change before this; here only the one
// that did not happen is left.
void Monitor::MasterReleasedSda(const LineLevels& lines) {
  if (lines.sda) return;
  if (ReadGoingOnAfterAcknowledge()) {
    Warn(Warning::kReadEndedAfterAcknowledge, kReadEndedAfterAcknowledge);
  }
  Warn(Warning::kStopNotSeen,
       "STOP not seen: the master let SDA go while SCL was high, but a device held SDA low");
}

bool Monitor::ReadGoingOnAfterAcknowledge() const {
  return state_ == State::kFindData && bits_ < 2 && !current_.bytes.empty() &&
         (current_.bytes[0] & 1) != 0 && current_.acked.back();
}

// A whole clock pulse with no START is data nobody can receive; flagged once per idle
// stretch. A rise alone is allowed: it sets up a START or STOP.
void Monitor::OnFindStart(Edge edge) {
  if (edge == Edge::kRise) {
    idle_clock_ = true;
    return;
  }
  if (!idle_clock_ || stray_flagged_) return;
  stray_flagged_ = true;
  Flag("SCL clocked with no START");
}

void Monitor::OnFindByte(Edge edge) {
  if (edge == Edge::kRise) {
    shift_ = static_cast<uint8_t>((shift_ << 1) | (watch_.sda() ? 1 : 0));
    ++bits_;
    return;
  }
  if (bits_ == 8) state_ = State::kFindAck;
}

// Entered on the eighth fall, so a rise is the acknowledge clock and the next fall ends it.
void Monitor::OnFindAck(Edge edge) {
  if (edge == Edge::kRise) {
    current_.bytes.push_back(shift_);
    current_.acked.push_back(!watch_.sda());
    ByteDone();
    return;
  }
  bits_ = 0;
  shift_ = 0;
  state_ = State::kFindData;
}

void Monitor::ByteDone() {
  const size_t index = current_.bytes.size() - 1;
  if (index > 0 && !current_.acked[0]) {
    Warn(Warning::kBytesAfterUnansweredAddress,
         "byte clocked after an address nobody acknowledged");
  }
  for (const std::shared_ptr<ChipWatcher>& watcher : watchers_) {
    watcher->ByteDone(current_, [this](const std::string& what) { Warn(what); });
  }
}

// Between bytes the master raises SCL once to set up a START or STOP, so exactly one clock
// may precede it; a second means the condition cut a byte short.
void Monitor::CheckCondition(const char* condition) {
  if (state_ == State::kFindAck) {
    Flag(std::string(condition) + " in an acknowledge bit");
  } else if (bits_ >= 2) {
    Flag(std::string(condition) + " in the middle of a byte, after " + std::to_string(bits_ - 1) +
         " of its 8 bits");
  }
}

void Monitor::Begin() {
  current_ = Transaction{};
  warned_ = 0;
  chip_warned_.clear();
  bits_ = 0;
  shift_ = 0;
  stray_flagged_ = false;
  state_ = State::kFindAddress;
}

void Monitor::End(bool stopped) {
  current_.stopped = stopped;
  for (const std::shared_ptr<ChipWatcher>& watcher : watchers_) watcher->Ended(current_);
  transactions_.push_back(current_);
  warned_ = 0;
  chip_warned_.clear();
  bits_ = 0;
  shift_ = 0;
  stray_flagged_ = false;
  state_ = State::kFindStart;
  if (observer_) observer_(transactions_.back());
}

void Monitor::Flag(const std::string& what) {
  violations_.push_back("call " + std::to_string(calls_.total() + 1) + ": " + what);
}

void Monitor::Warn(Warning kind, const std::string& what) {
  const unsigned bit = 1u << static_cast<unsigned>(kind);
  if ((warned_ & bit) != 0) return;
  warned_ |= bit;
  Keep(what);
}

void Monitor::Warn(const std::string& what) {
  if (!chip_warned_.insert(what).second) return;
  Keep(what);
}

void Monitor::Keep(const std::string& what) {
  warnings_.push_back("call " + std::to_string(calls_.total() + 1) + ": " + what);
  if (state_ != State::kFindStart) current_.warnings.push_back(what);
}

}  // namespace tolvik::wire
