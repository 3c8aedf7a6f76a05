// One message of an I2C transfer, as Linux's struct i2c_msg has it (include/uapi/linux/i2c.h):
// an address, flags, and the data written or the room for the data read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tolvik {

// The flags of a message, with Linux's values and meanings; the bit-banging algorithm honours
// each of them, and so does Transfer.
inline constexpr uint16_t kRead = 0x0001;              // I2C_M_RD: a read; otherwise a write
inline constexpr uint16_t kTenBit = 0x0010;            // I2C_M_TEN: the address has 10 bits
inline constexpr uint16_t kReceiveLength = 0x0400;     // I2C_M_RECV_LEN: the first byte read is
                                                       // the count of bytes that follow (1 to 32)
inline constexpr uint16_t kNoReadAck = 0x0800;         // I2C_M_NO_RD_ACK: no acknowledge clocks
inline constexpr uint16_t kIgnoreNak = 0x1000;         // I2C_M_IGNORE_NAK: go on past a byte not
                                                       // acknowledged
inline constexpr uint16_t kReverseDirection = 0x2000;  // I2C_M_REV_DIR_ADDR: the direction bit
                                                       // of the address byte sent inverted
inline constexpr uint16_t kNoStart = 0x4000;           // I2C_M_NOSTART: no repeated START and no
                                                       // address before this message's bytes
inline constexpr uint16_t kStop = 0x8000;              // I2C_M_STOP: a STOP and a START after it

// Linux's limits for one transfer (I2C_RDWR_IOCTL_MAX_MSGS, and one message's length).
inline constexpr size_t kMaxMessages = 42;
inline constexpr size_t kMaxMessageBytes = 8192;
// An SMBus block holds 1 to 32 bytes (I2C_SMBUS_BLOCK_MAX).
inline constexpr size_t kMaxBlock = 32;

struct Message {
  uint16_t address = 0;  // 7 bits, or 10 with kTenBit
  uint16_t flags = 0;
  // A write's bytes; for a read, as many bytes as are to be read, which the transfer fills in
  // (with kReceiveLength, one byte, or two for a PEC, that it extends by the count read).
  std::vector<uint8_t> data;

  bool read() const { return (flags & kRead) != 0; }

  static Message Write(uint16_t address, std::vector<uint8_t> bytes, uint16_t flags = 0) {
    return Message{address, flags, std::move(bytes)};
  }
  static Message Read(uint16_t address, size_t length, uint16_t flags = 0) {
    return Message{address, static_cast<uint16_t>(flags | kRead), std::vector<uint8_t>(length)};
  }
  friend bool operator==(const Message&, const Message&) = default;
};

}  // namespace tolvik
