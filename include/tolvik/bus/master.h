// The I2C master over the three port lines: the line codes and the bus conditions built on
// them, written once for every program. It knows tolvik::serial::Port and nothing else, and each
// sequence returns what happened; what that means is the caller's to decide.
#pragma once

#include <cstdint>
#include <span>

#include "tolvik/bus/lines.h"
#include "tolvik/serial/port.h"

namespace tolvik::bus {

inline constexpr int kReadBufferSlots = 100;
// Slots 1 to 100 of a read buffer; slot k is element k - 1.
using ReadSlots = std::span<uint8_t, kReadBufferSlots>;

// What a read transaction gave back.
struct Reply {
  uint8_t value = 0;   // the byte read, for a read of one byte; 0 when slots were filled
  int unanswered = 0;  // bytes written that no slave acknowledged: the address, or nothing
};

// Cheap to make, so callers make one per use.
class Master {
 public:
  explicit Master(tolvik::serial::Port& port) : port_(port) {}

  // The port under the lines, for its status word and its failure.
  tolvik::serial::Port& port() const { return port_; }

  // Codes 0 to 3 set SCL and SDA; 4 senses SDA (true: high); 5, 6, 7 test DSR, RLSD, DCD.
  // Each test looks at its own flag; an unreadable status word reads SDA high and the others
  // off. Any other code does nothing and yields false.
  bool LineControl(uint8_t code);
  static void Pause(int32_t count);

  void I2CStart();
  // A START with no STOP before it, between the messages of one transfer.
  void RepeatedStart();
  void I2CStop();
  void MasterAck();
  void MasterNack();
  // True when a slave acknowledged the byte.
  bool WriteByte(uint8_t value);
  uint8_t ReadByte();

  // START, the write address, the converter's control byte (only for its address), data,
  // STOP. Returns how many of those bytes went unanswered.
  int WriteDevice(uint8_t address, uint8_t control, uint8_t data);
  // A count of 1 or less returns the byte; above 1 (at most 100) fills slots 1 to count.
  Reply ReadDevice(uint8_t address, int32_t count, ReadSlots slots);
  // START and the read address, and for the converter its stale first byte, read and
  // acknowledged: the next ReadByte is what the caller came for. False when nobody
  // acknowledged the address.
  bool BeginRead(uint8_t address);

 private:
  tolvik::serial::Port& port_;
};

// The byte at bit (0 to 7) set or cleared; a bit number above 7 changes nothing.
uint8_t SetBit(uint8_t value, uint8_t bit);
uint8_t ClearBit(uint8_t value, uint8_t bit);

}  // namespace tolvik::bus
