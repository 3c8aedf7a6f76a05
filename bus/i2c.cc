#include "bus/i2c.h"

#include <algorithm>
#include <optional>

namespace bus {

Reports& Silent() {
  static Reports silent(0);
  return silent;
}

namespace {

// A line test looks at its own flag, so another input that happens to be on changes nothing.
// An unreadable word reads as a released bus: SDA high, and no other line on.
bool Test(const std::optional<uint8_t>& word, uint8_t flag, bool unreadable) {
  return word ? (*word & flag) != 0 : unreadable;
}

}  // namespace

bool Master::LineControl(uint8_t code) {
  // The order inside codes 0 to 3 is the protocol: SDA moves while SCL is high only in
  // START (code 2 on an idle bus) and STOP (code 3 after code 2).
  switch (code) {
    case 0:
      port_.SetBreak(false);
      port_.SetDtr(false);
      return false;
    case 1:
      port_.SetBreak(false);
      port_.SetDtr(true);
      return false;
    case 2:
      port_.SetDtr(false);
      port_.SetBreak(true);
      return false;
    case 3:
      port_.SetBreak(true);
      port_.SetDtr(true);
      return false;
    case 4:
    case 5:
    case 6:
    case 7: {
      const std::optional<uint8_t> word = port_.ModemStatus();
      bool result = false;
      if (code == 4) {
        result = Test(word, serial::kCts, true);
      } else if (code == 5) {
        result = Test(word, serial::kDsr, false);
      } else {
        result = Test(word, serial::kDcd, false);
      }
      if (reports_.Hears(code)) reports_.LineTested(code, result);
      return result;
    }
    default:
      reports_.UnknownCode(code);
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
  LineControl(2);
  LineControl(0);
}

// assert: SCL low
void Master::I2CStop() {
  LineControl(0);
  LineControl(2);
  LineControl(3);
}

// assert: SCL low, the last bit read
void Master::MasterAck() {
  LineControl(0);
  LineControl(2);
  Pause(1);
  LineControl(0);
}

// assert: SCL low, the last bit read
void Master::MasterNack() {
  LineControl(1);
  LineControl(3);
  Pause(1);
  LineControl(1);
}

// assert: SCL low
void Master::WriteByte(uint8_t value) {
  for (int bit = 7; bit >= 0; --bit) {
    const uint8_t d = (value >> bit) & 1;
    LineControl(d);
    LineControl(d + 2);
    Pause(1);
    LineControl(d);
  }
  // Acknowledge clock: SDA released, so it stays high unless the slave pulls it.
  LineControl(1);
  LineControl(3);
  Pause(1);
  if (LineControl(4)) reports_.NoAcknowledge();
  LineControl(1);
}

// assert: SCL low
uint8_t Master::ReadByte() {
  LineControl(1);
  uint8_t value = 0;
  for (unsigned mask = 0x80; mask != 0; mask >>= 1) {
    LineControl(3);
    Pause(1);
    if (LineControl(4)) value = static_cast<uint8_t>(value + mask);
    LineControl(1);
  }
  return value;
}

void Master::WriteDevice(uint8_t address, uint8_t control, uint8_t data) {
  I2CStart();
  WriteByte(static_cast<uint8_t>(address * 2));
  if (address == kConverterAddress) WriteByte(control);
  WriteByte(data);
  I2CStop();
}

uint8_t Master::ReadDevice(uint8_t address, int32_t count, ReadSlots slots) {
  I2CStart();
  WriteByte(static_cast<uint8_t>(address * 2 + 1));
  if (address == kConverterAddress) {
    ReadByte();  // the previous conversion
    MasterAck();
  }
  if (count <= 1) {
    const uint8_t value = ReadByte();
    MasterNack();
    I2CStop();
    return value;
  }
  const int n = std::min(count, kReadBufferSlots);
  for (int k = 1; k <= n; ++k) {
    slots[k - 1] = ReadByte();
    MasterAck();
    Pause(1);
  }
  // Only a byte that is not acknowledged ends a read, so one more is clocked and dropped.
  ReadByte();
  MasterNack();
  I2CStop();
  return 0;
}

uint8_t SetBit(uint8_t value, uint8_t bit) {
  return bit > 7 ? value : static_cast<uint8_t>(value | (1u << bit));
}

uint8_t ClearBit(uint8_t value, uint8_t bit) {
  return bit > 7 ? value : static_cast<uint8_t>(value & ~(1u << bit));
}

}  // namespace bus
