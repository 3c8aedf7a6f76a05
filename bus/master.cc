#include "tolvik/bus/master.h"

#include <optional>
#include <utility>

namespace tolvik::bus {

namespace {

// A line test looks at its own flag, so another input that happens to be on changes nothing.
// An unreadable word reads as a released bus: SDA high, and no other line on.
bool Test(const std::optional<uint8_t>& word, uint8_t flag, bool unreadable) {
  return word ? (*word & flag) != 0 : unreadable;
}

}  // namespace

Master::Master(std::shared_ptr<tolvik::serial::Port> port)
    : shared_(port ? std::move(port) : std::make_shared<tolvik::serial::NullPort>()),
      port_(shared_.get()) {}

bool Master::LineControl(uint8_t code) {
  // The order inside codes 0 to 3 is the protocol: SDA moves while SCL is high only in
  // START (SCL high, SDA low on an idle bus) and STOP (both high after that).
  switch (code) {
    case Lines(kLow, kLow):
      port_->SetBreak(false);
      port_->SetDtr(false);
      return false;
    case Lines(kLow, kHigh):
      port_->SetBreak(false);
      port_->SetDtr(true);
      return false;
    case Lines(kHigh, kLow):
      port_->SetDtr(false);
      port_->SetBreak(true);
      return false;
    case Lines(kHigh, kHigh):
      port_->SetBreak(true);
      port_->SetDtr(true);
      return false;
    case kSenseSda:
      return Test(port_->ModemStatus(), tolvik::serial::kCts, true);
    case kTestDsr:
      return Test(port_->ModemStatus(), tolvik::serial::kDsr, false);
    case kTestRlsd:
    case kTestDcd:
      return Test(port_->ModemStatus(), tolvik::serial::kDcd, false);
    default:
      return false;
  }
}

void Master::Pause(int32_t count) {
  // volatile, or the optimiser removes the only delay the bus has.
  volatile int32_t n = count;
  while (n > 0) {
    const int32_t left = n;
    n = left - 1;
  }
}

// assert: bus idle (SCL high, SDA high)
void Master::I2CStart() {
  LineControl(Lines(kHigh, kLow));  // SDA falls under the high clock
  LineControl(Lines(kLow, kLow));
}

// assert: SCL low
void Master::RepeatedStart() {
  LineControl(Lines(kLow, kHigh));  // SDA released while the clock is low
  LineControl(Lines(kHigh, kHigh));
  LineControl(Lines(kHigh, kLow));  // SDA falls under the high clock
  LineControl(Lines(kLow, kLow));
}

// assert: SCL low
void Master::I2CStop() {
  LineControl(Lines(kLow, kLow));
  LineControl(Lines(kHigh, kLow));
  LineControl(Lines(kHigh, kHigh));  // SDA rises under the high clock
}

// assert: SCL low, the last bit read
void Master::MasterAck() {
  LineControl(Lines(kLow, kLow));
  LineControl(Lines(kHigh, kLow));
  Pause(1);
  LineControl(Lines(kLow, kLow));
}

// assert: SCL low, the last bit read
void Master::MasterNack() {
  LineControl(Lines(kLow, kHigh));
  LineControl(Lines(kHigh, kHigh));
  Pause(1);
  LineControl(Lines(kLow, kHigh));
}

// assert: SCL low
bool Master::WriteByte(uint8_t value) {
  for (int bit = 7; bit >= 0; --bit) {
    const bool sda = ((value >> bit) & 1) != 0;
    LineControl(Lines(kLow, sda));  // the bit set up while the clock is low
    LineControl(Lines(kHigh, sda));
    Pause(1);
    LineControl(Lines(kLow, sda));
  }
  // Acknowledge clock: SDA released, so it stays high unless the slave pulls it.
  LineControl(Lines(kLow, kHigh));
  LineControl(Lines(kHigh, kHigh));
  Pause(1);
  const bool acknowledged = !LineControl(kSenseSda);
  LineControl(Lines(kLow, kHigh));
  return acknowledged;
}

// assert: SCL low
uint8_t Master::ReadByte() {
  LineControl(Lines(kLow, kHigh));  // SDA released for the slave
  uint8_t value = 0;
  for (unsigned mask = 0x80; mask != 0; mask >>= 1) {
    LineControl(Lines(kHigh, kHigh));
    Pause(1);
    if (LineControl(kSenseSda)) value = static_cast<uint8_t>(value + mask);
    LineControl(Lines(kLow, kHigh));
  }
  return value;
}

}  // namespace tolvik::bus
