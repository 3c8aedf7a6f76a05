/*
 * Gives one serial port a bus front end: it opens or adopts a port, can test whether the adapter's
 * CTS follows SDA, and runs I2C transfers and SMBus calls over it. The heap-held State chains
 * port, StatusHold and Master, so every status read the master makes passes through the hold's
 * delay. `lines_released` lets `Ready` skip driving both lines idle when they are known to be idle
 * already; `master()`, failed operations and port failures clear it. Each operation runs `Ready`,
 * then the bus work, then `Finish`, and a port failure outranks whatever the work returned.
 */
#include "tolvik/bus.h"

#include <algorithm>
#include <string>
#include <utility>

#include "bus/transfer_run.h"
#include "tolvik/serial/bus_timing.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/serial/status_hold.h"
#include "tolvik/serial/tty_port.h"

namespace tolvik {

namespace {

// Every error built here carries a code and text and leaves the third field empty.
Error Fault(int code, std::string text) { return Error{code, std::move(text), std::nullopt}; }

}  // namespace

// On the heap, so that a master handed out stays where it is when the bus is moved.
struct Bus::State {
  // The member order matters: `hold` is built on `*port` and `master` on `hold`, so `port` must be
  // declared first, or they would bind to an unbuilt object.
  explicit State(std::unique_ptr<serial::Port> owned)
      : port(std::move(owned)), hold(*port), master(hold) {}
  std::unique_ptr<serial::Port> port;
  // Every status read after a line change waits as long as the adapter's test found the status
  // to come late.
  serial::StatusHold hold;
  bus::Master master;
  // What the adapter's test last measured; the port's own figures until then.
  bus::StatusTiming timing;
  // Both lines high, as the last STOP left them: the check before an operation reads SDA only.
  bool lines_released = false;
};

Result<Bus> Bus::Open(std::string_view name, const OpenOptions& options) {
  // An empty timing means the rate is outside what the stack supports, so no port is opened at
  // all.
  if (!serial::TimingForKhz(options.khz)) {
    return Fault(kMalformed, "a bus of " + std::to_string(options.khz) +
                                 " kHz: the timing floor holds 1 to 400 kHz");
  }
  return Open(name, serial::Stacked(serial::OpenTty,
                                    serial::StackFor(options.khz, options.skip_unchanged)));
}

// A failed open becomes an error whose code is the open's errno.
Result<Bus> Bus::Open(std::string_view name, const serial::Opener& opener, bool test_adapter) {
  serial::OpenResult opened = opener(name);
  if (!opened.ok()) {
    return Fault(serial::OpenErrno(opened), serial::OpenFailureText(name, opened));
  }
  return On(std::move(opened.port), test_adapter);
}

Result<Bus> Bus::On(std::unique_ptr<serial::Port> port, bool test_adapter) {
  if (!port) return Fault(kMalformed, "no port");
  // The adapter test runs on the finished Bus, so a test failure drops the port along with the
  // Bus.
  Bus bus(std::make_unique<State>(std::move(port)));
  if (test_adapter) {
    if (Status tested = bus.TestAdapter(); !tested) return tested.error();
  }
  return bus;
}

Bus::Bus(std::unique_ptr<State> state) : state_(std::move(state)) {}
// A moved-from Bus has a null `state_`; `Ready`, `master()`, `status_timing()` and `failure()`
// handle that case.
Bus::Bus(Bus&&) noexcept = default;
Bus& Bus::operator=(Bus&&) noexcept = default;
Bus::~Bus() = default;

Status Bus::TestAdapter() {
  bus::Master& lines = master();
  // Measured afresh: what the status did before must not time the reads that measure it.
  state_->hold.SetDelay(0);
  state_->timing = bus::StatusTiming{.fresh = state_->port->status_fresh()};
  const std::optional<bool> sda = bus::SdaReleased(lines);
  // `SdaReleased` drove both lines high.
  state_->lines_released = true;
  if (Status failed = Finish({}); !failed) return failed;
  if (!sda) return NoModemLinesError();
  // With SDA held low, CTS cannot be driven and watched, so the test ends without error and the
  // timing keeps the port's own figures; the next `Ready` reports the held bus.
  if (!*sda) return {};
  const bus::CtsTest test = bus::MeasureCtsFollowing(lines);
  switch (test.following) {
    case bus::CtsFollowing::kFollows:
    case bus::CtsFollowing::kStaysLow:
      break;
    case bus::CtsFollowing::kStuckOn:
      if (Status failed = Finish({}); !failed) return failed;
      return Fault(kPortFailed, bus::StuckOnText(test));
    case bus::CtsFollowing::kUnreadable:
      return NoModemLinesError();
  }
  // `kStaysLow` also reaches this point, so the measured timing is adopted even though SDA did not
  // come back.
  Follow(test.timing);
  return Finish({});
}

// The hold, not `delay`, sets the wait; `MeasureCtsFollowing` makes it a quarter longer, e.g.
// delay 8 ms gives hold 10 ms.
void Bus::Follow(const bus::StatusTiming& timing) {
  state_->timing = timing;
  state_->hold.SetDelay(timing.hold);
}

const bus::StatusTiming& Bus::status_timing() const {
  static const bus::StatusTiming none;
  return state_ ? state_->timing : none;
}

bus::Master& Bus::master() {
  // A moved-from bus gets a fresh state over a NullPort, so the reference returned is always
  // valid.
  if (!state_) state_ = std::make_unique<State>(std::make_unique<serial::NullPort>());
  // Whatever the caller does with the lines, the next operation releases them first.
  state_->lines_released = false;
  return state_->master;
}

serial::Port& Bus::port() { return master().port(); }

int Bus::failure() const { return state_ ? state_->port->failure() : 0; }

Status Bus::Ready() {
  if (!state_) return Fault(kMalformed, "a bus that was moved from");
  // The flag is cleared before the check, so a failed `Ready` leaves it false and the next call
  // drives the lines idle again.
  const bool released = state_->lines_released;
  state_->lines_released = false;
  Status ready = bus::Ready(state_->master, released);
  if (ready) state_->lines_released = true;
  return ready;
}

Status Bus::Finish(Status status) {
  // The failure is read from the port under the hold; any nonzero value replaces `status`, even a
  // success, and the lines count as unknown again.
  const int failure = state_->master.port().failure();
  if (failure != 0) {
    state_->lines_released = false;
    return PortFailedError(failure);
  }
  return status;
}

Result<size_t> Bus::Transfer(std::span<Message> messages, const bus::StopAsked& stop) {
  // Messages are checked before anything touches the lines, so a refused transfer leaves the bus
  // and the flag as they were.
  if (std::optional<Error> refused = bus::Refusal(messages)) return *std::move(refused);
  if (Status ready = Ready(); !ready) return ready.error();
  // Refused above already: the run alone.
  Result<size_t> done = bus::RunTransfer(state_->master, messages, stop);
  // On success the flag stays as `Ready` set it, so the next operation reads SDA without first
  // driving idle.
  if (Status failed = Finish({}); !failed) return failed.error();
  return done;
}

Status Bus::Smbus(uint16_t address, uint16_t flags, bus::SmbusDirection direction, uint8_t command,
                  bus::SmbusSize size, bus::SmbusData& data, const bus::StopAsked& stop) {
  if (Status ready = Ready(); !ready) return ready;
  // PEC is a property of the bus, not of the call: it is ORed into the caller's flags for every
  // SMBus call.
  const uint16_t pec = pec_ ? bus::kSmbusPec : 0;
  return Finish(bus::SmbusTransfer(state_->master, address, static_cast<uint16_t>(flags | pec),
                                   direction, command, size, data, stop));
}

namespace {

using bus::SmbusDirection;
using bus::SmbusSize;

// `block[0]` is the length and the bytes follow from `block[1]`.
bus::SmbusData Block(std::span<const uint8_t> bytes) {
  bus::SmbusData data;
  // Longer than a block: the length byte says so, and the transfer refuses it.
  data.block[0] = static_cast<uint8_t>(std::min<size_t>(bytes.size(), 255));
  std::copy_n(bytes.begin(), std::min(bytes.size(), kMaxBlock), data.block.begin() + 1);
  return data;
}

std::vector<uint8_t> Bytes(const bus::SmbusData& data) {
  // `block[0]` sets how many bytes come back, e.g. 3 gives `block[1]` to `block[3]`.
  return std::vector<uint8_t>(data.block.begin() + 1, data.block.begin() + 1 + data.block[0]);
}

}  // namespace

Status Bus::WriteQuick(uint16_t address, bool read_bit) {
  bus::SmbusData data;
  // A quick command carries no data; the read bit alone picks the direction.
  return Smbus(address, 0, read_bit ? SmbusDirection::kRead : SmbusDirection::kWrite, 0,
               SmbusSize::kQuick, data);
}

Result<uint8_t> Bus::ReadByte(uint16_t address) {
  bus::SmbusData data;
  if (Status done = Smbus(address, 0, SmbusDirection::kRead, 0, SmbusSize::kByte, data); !done) {
    return done.error();
  }
  return data.byte;
}

Status Bus::WriteByte(uint16_t address, uint8_t value) {
  bus::SmbusData data;
  return Smbus(address, 0, SmbusDirection::kWrite, value, SmbusSize::kByte, data);
}

Result<uint8_t> Bus::ReadByteData(uint16_t address, uint8_t command) {
  bus::SmbusData data;
  if (Status done = Smbus(address, 0, SmbusDirection::kRead, command, SmbusSize::kByteData, data);
      !done) {
    return done.error();
  }
  return data.byte;
}

Status Bus::WriteByteData(uint16_t address, uint8_t command, uint8_t value) {
  bus::SmbusData data;
  data.byte = value;
  return Smbus(address, 0, SmbusDirection::kWrite, command, SmbusSize::kByteData, data);
}

Result<uint16_t> Bus::ReadWordData(uint16_t address, uint8_t command) {
  bus::SmbusData data;
  if (Status done = Smbus(address, 0, SmbusDirection::kRead, command, SmbusSize::kWordData, data);
      !done) {
    return done.error();
  }
  return data.word;
}

Status Bus::WriteWordData(uint16_t address, uint8_t command, uint16_t value) {
  bus::SmbusData data;
  data.word = value;
  return Smbus(address, 0, SmbusDirection::kWrite, command, SmbusSize::kWordData, data);
}

// The word is sent and overwritten by the reply in the same `data`.
Result<uint16_t> Bus::ProcessCall(uint16_t address, uint8_t command, uint16_t value) {
  bus::SmbusData data;
  data.word = value;
  if (Status done =
          Smbus(address, 0, SmbusDirection::kWrite, command, SmbusSize::kProcessCall, data);
      !done) {
    return done.error();
  }
  return data.word;
}

Result<std::vector<uint8_t>> Bus::ReadBlockData(uint16_t address, uint8_t command) {
  bus::SmbusData data;
  if (Status done = Smbus(address, 0, SmbusDirection::kRead, command, SmbusSize::kBlockData, data);
      !done) {
    return done.error();
  }
  return Bytes(data);
}

Status Bus::WriteBlockData(uint16_t address, uint8_t command, std::span<const uint8_t> bytes) {
  bus::SmbusData data = Block(bytes);
  return Smbus(address, 0, SmbusDirection::kWrite, command, SmbusSize::kBlockData, data);
}

Result<std::vector<uint8_t>> Bus::BlockProcessCall(uint16_t address, uint8_t command,
                                                   std::span<const uint8_t> bytes) {
  bus::SmbusData data = Block(bytes);
  if (Status done =
          Smbus(address, 0, SmbusDirection::kWrite, command, SmbusSize::kBlockProcessCall, data);
      !done) {
    return done.error();
  }
  return Bytes(data);
}

Result<std::vector<uint8_t>> Bus::ReadI2cBlockData(uint16_t address, uint8_t command, size_t length,
                                                   const bus::StopAsked& stop) {
  bus::SmbusData data;
  // The requested length travels in the length byte, clamped to 255, and the reply's length byte
  // sets the result's size.
  data.block[0] = static_cast<uint8_t>(std::min<size_t>(length, 255));
  if (Status done =
          Smbus(address, 0, SmbusDirection::kRead, command, SmbusSize::kI2cBlockData, data, stop);
      !done) {
    return done.error();
  }
  return Bytes(data);
}

Status Bus::WriteI2cBlockData(uint16_t address, uint8_t command, std::span<const uint8_t> bytes) {
  bus::SmbusData data = Block(bytes);
  return Smbus(address, 0, SmbusDirection::kWrite, command, SmbusSize::kI2cBlockData, data);
}

bus::LineCheck Bus::Check() {
  bus::Master& lines = master();
  // The hold is zeroed so the measurement's own polls are not stretched by the old figure.
  state_->hold.SetDelay(0);
  bus::LineCheck check = bus::Check(lines);
  // Only a CTS that follows gives figures worth keeping; a stuck, held or unreadable result leaves
  // the old ones.
  if (check.measured && check.measured->following == bus::CtsFollowing::kFollows) {
    Follow(check.measured->timing);
  } else {
    // Nothing measured: the reads go on waiting as the last measurement said.
    state_->hold.SetDelay(state_->timing.hold);
  }
  // `bus::Check` drove both lines high before any measurement, and a measurement also ends with
  // them high.
  state_->lines_released = true;
  return check;
}

bus::Recovery Bus::Recover() {
  // `master()` clears the flag first, so a failed recovery leaves the next `Ready` to drive the
  // lines idle.
  bus::Recovery recovery = bus::Recover(master());
  // Its STOP left both lines released, and SDA was seen high after it.
  state_->lines_released = recovery.result().ok();
  return recovery;
}

}  // namespace tolvik
