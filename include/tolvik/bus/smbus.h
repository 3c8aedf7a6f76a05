// SMBus on plain I2C transfers, as Linux emulates it for an adapter that can do no more
// (i2c-core-smbus.c, i2c_smbus_xfer_emulated): every protocol one shape of one or two messages,
// and the packet error check (PEC) on request.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tolvik/bus/master.h"
#include "tolvik/bus/transfer.h"
#include "tolvik/error.h"
#include "tolvik/message.h"

namespace tolvik::bus {

// The protocols, with the size values of include/uapi/linux/i2c.h.
enum class SmbusSize : uint32_t {
  kQuick = 0,             // [A, no bytes], the direction bit as the data
  kByte = 1,              // write [C]; read [1 byte]
  kByteData = 2,          // write [C, b]; read [C] [1]
  kWordData = 3,          // write [C, low, high]; read [C] [2], the low byte first
  kProcessCall = 4,       // [C, low, high] [2]
  kBlockData = 5,         // write [C, N, N bytes]; read [C] [N, N bytes], N from 1 to 32
  kI2cBlockBroken = 6,    // as kI2cBlockData; a read is always of 32 bytes
  kBlockProcessCall = 7,  // [C, N, N bytes] [M, M bytes]
  kI2cBlockData = 8,      // write [C, N bytes]; read [C] [N], N = block[0], 1 to 32
};

// I2C_SMBUS_READ and I2C_SMBUS_WRITE.
enum class SmbusDirection : uint8_t { kWrite = 0, kRead = 1 };

// union i2c_smbus_data: a byte, a word, or a block whose byte 0 is its length; the block has
// room for 32 bytes and a PEC.
struct SmbusData {
  uint8_t byte = 0;
  uint16_t word = 0;
  std::array<uint8_t, kMaxBlock + 2> block{};
};

// I2C_CLIENT_PEC, and the 10-bit address of kTenBit: what SmbusTransfer takes as its flags.
inline constexpr uint16_t kSmbusPec = 0x0004;

// The PEC: CRC-8 with polynomial x^8 + x^2 + x + 1 (0x07), over every byte on the wire, each
// message's address byte with its direction bit included. Pass the CRC so far to go on.
uint8_t Crc8(std::span<const uint8_t> bytes, uint8_t crc = 0);

// One SMBus transaction of the given size, data in and out as i2c-dev's I2C_SMBUS ioctl has
// them. PEC (flags & kSmbusPec) is never used with quick or the I2C block sizes: a write gets
// one byte appended, a read fetches one more and checks it (kPecMismatch). Errors as Transfer
// gives them, and kMalformed for a block longer than 32 bytes (or an I2C block read of none);
// kBadBlockCount for a count read of 0 or above 32. A stop, as Transfer takes it, may end the
// transaction between its bytes (kStopped).
Status SmbusTransfer(Master& master, uint16_t address, uint16_t flags, SmbusDirection direction,
                     uint8_t command, SmbusSize size, SmbusData& data,
                     const StopAsked& stop = StopAsked());

}  // namespace tolvik::bus
