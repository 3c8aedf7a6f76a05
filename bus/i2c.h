// The I2C master over the three port lines: line codes 0 to 7 and the bit sequences built on
// them, written once for every program. It knows serial::Port and nothing else.
#pragma once

#include <cstdint>
#include <span>

#include "serial/port.h"

namespace bus {

// What differs between the programs that drive the bus: how they report.
class Reports {
 public:
  // tested_codes: the line tests to hear about, bit n for code n. The bus skips the call for
  // the others, since the SDA test is the most frequent call on the bus.
  explicit Reports(uint8_t tested_codes = 0xF0) : tested_codes_(tested_codes) {}
  virtual ~Reports() = default;

  bool Hears(uint8_t code) const { return code < 8 && ((tested_codes_ >> code) & 1) != 0; }

  // After a line test, codes 4 to 7, with what it yielded.
  virtual void LineTested(uint8_t /*code*/, bool /*result*/) {}
  // A code outside 0 to 7 was asked for; nothing happened on the port.
  virtual void UnknownCode(uint8_t /*code*/) {}
  // The slave left SDA high in the acknowledge clock of a byte written.
  virtual void NoAcknowledge() {}

 private:
  uint8_t tested_codes_;
};

// Reports nothing.
Reports& Silent();

inline constexpr int kReadBufferSlots = 100;
// Slots 1 to 100 of a read buffer; slot k is element k - 1.
using ReadSlots = std::span<uint8_t, kReadBufferSlots>;

// The whole master: a port and a way to report. Cheap to make, so callers make one per use.
class Master {
 public:
  Master(serial::Port& port, Reports& reports) : port_(port), reports_(reports) {}

  // Codes 0 to 3 drive SCL and SDA; 4 senses SDA; 5, 6, 7 test DSR, RLSD, DCD.
  bool LineControl(uint8_t code);
  static void Pause(int32_t count);

  void I2CStart();
  void I2CStop();
  void MasterAck();
  void MasterNack();
  void WriteByte(uint8_t value);
  uint8_t ReadByte();

  // The control byte goes on the wire only for the converter's address.
  void WriteDevice(uint8_t address, uint8_t control, uint8_t data);
  // A count of 1 or less returns the byte; above 1 (at most 100) fills slots 1 to count.
  uint8_t ReadDevice(uint8_t address, int32_t count, ReadSlots slots);

 private:
  serial::Port& port_;
  Reports& reports_;
};

// The converter's address: its first byte read is stale, and its writes carry a control byte.
inline constexpr uint8_t kConverterAddress = 0x48;

// The byte at bit (0 to 7) set or cleared; a bit number above 7 changes nothing.
uint8_t SetBit(uint8_t value, uint8_t bit);
uint8_t ClearBit(uint8_t value, uint8_t bit);

}  // namespace bus
