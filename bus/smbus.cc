/*
 * Turns one SMBus protocol into the one or two I2C messages that make it up: the command written,
 * and for reads a message that reads back. It then runs them with RunTransfer and copies what a
 * read got into data. When PEC is asked for, the byte is either appended to a lone write or a slot
 * is reserved at the end of the last read. A write followed by a read carries its CRC over in
 * partial, so the received PEC is checked against both messages. Every protocol but the quick one
 * passes through Refusal before it goes on the bus.
 */
#include "tolvik/bus/smbus.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bus/transfer_run.h"
#include "tolvik/bus/transfer.h"
#include "tolvik/message.h"

namespace tolvik::bus {

namespace {

std::string Hex(uint8_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

Error Malformed(std::string text) { return Error{kMalformed, std::move(text), std::nullopt}; }

// The PEC of one message as it went over the wire: its address byte first.
uint8_t MessagePec(uint8_t crc, const Message& message) {
  // The PEC covers the address byte with its R/W bit as well as the data bytes.
  const uint8_t address = AddressByte(message.address, message.read());
  crc = Crc8(std::span(&address, 1), crc);
  return Crc8(message.data, crc);
}

}  // namespace

// An MSB-first CRC-8 continued from crc. Each byte is XORed into crc, then eight shifts follow,
// each XORing in 0x07 when bit 7 was set before the shift, with no final XOR. Example: byte 0x01
// from crc 0 shifts up to 0x80 in seven steps, and the eighth gives 0x07.
uint8_t Crc8(std::span<const uint8_t> bytes, uint8_t crc) {
  for (const uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
  }
  return crc;
}

Status SmbusTransfer(Master& master, uint16_t address, uint16_t flags, SmbusDirection direction,
                     uint8_t command, SmbusSize size, SmbusData& data, const StopAsked& stop) {
  // Only the ten-bit flag reaches the messages; kSmbusPec and the other bits act at the SMBus
  // level here.
  const uint16_t message_flags = flags & kTenBit;
  bool read = direction == SmbusDirection::kRead;
  // Most protocols are the command written, and for a read a message that reads after it.
  std::vector<Message> messages = {Message::Write(address, {command}, message_flags),
                                   Message::Read(address, 0, message_flags)};
  // Both messages are built up front and the spare one is cut by resize(count). Until then first
  // and second stay valid, because the vector is not grown.
  size_t count = read ? 2 : 1;
  Message& first = messages[0];
  Message& second = messages[1];
  switch (size) {
    case SmbusSize::kQuick:
      // The direction bit is the data.
      first = read ? Message::Read(address, 0, message_flags)
                   : Message::Write(address, {}, message_flags);
      count = 1;
      break;
    // A byte write sends the command alone as its byte; a byte read is one read of a single byte
    // with no command.
    case SmbusSize::kByte:
      if (read) {
        first = Message::Read(address, 1, message_flags);
        count = 1;
      }
      break;
    case SmbusSize::kByteData:
      if (read) {
        // A read message's data size is how many bytes it reads; both reads start with 0.
        second.data.resize(1);
      } else {
        first.data.push_back(data.byte);
      }
      break;
    case SmbusSize::kWordData:
      if (read) {
        second.data.resize(2);
      } else {
        // The word goes low byte first: 0x1234 is sent as 0x34 then 0x12.
        first.data.push_back(static_cast<uint8_t>(data.word & 0xff));
        first.data.push_back(static_cast<uint8_t>(data.word >> 8));
      }
      break;
    // A process call always writes and then reads, whatever direction was asked.
    case SmbusSize::kProcessCall:
      read = true;
      count = 2;
      first.data.push_back(static_cast<uint8_t>(data.word & 0xff));
      first.data.push_back(static_cast<uint8_t>(data.word >> 8));
      second.data.resize(2);
      break;
    case SmbusSize::kBlockData:
      if (read) {
        // kReceiveLength makes Run read the first byte as a count and grow data by it; the one
        // byte here is the count's slot.
        second.flags |= kReceiveLength;
        second.data.resize(1);
      } else {
        // block[0] is the count and the bytes follow it. The write sends the count too, so
        // block[0] = 3 sends command, 3 and three bytes.
        if (data.block[0] > kMaxBlock) {
          return Malformed("a block write of " + std::to_string(data.block[0]) +
                           " bytes; a block holds at most 32");
        }
        first.data.insert(first.data.end(), data.block.begin(),
                          data.block.begin() + 1 + data.block[0]);
      }
      break;
    case SmbusSize::kBlockProcessCall:
      read = true;
      count = 2;
      if (data.block[0] > kMaxBlock) {
        return Malformed("a block write of " + std::to_string(data.block[0]) +
                         " bytes; a block holds at most 32");
      }
      first.data.insert(first.data.end(), data.block.begin(),
                        data.block.begin() + 1 + data.block[0]);
      second.flags |= kReceiveLength;
      second.data.resize(1);
      break;
    case SmbusSize::kI2cBlockBroken:
    case SmbusSize::kI2cBlockData: {
      // The broken size reads 32 bytes whatever the block says.
      if (read && size == SmbusSize::kI2cBlockBroken) data.block[0] = kMaxBlock;
      const uint8_t n = data.block[0];
      if (n > kMaxBlock) {
        return Malformed("an I2C block of " + std::to_string(n) + " bytes; at most 32");
      }
      if (read) {
        if (n == 0) return Malformed("an I2C block read of no bytes");
        second.data.resize(n);
      } else {
        // An I2C block write sends the bytes after block[0], without the count.
        first.data.insert(first.data.end(), data.block.begin() + 1, data.block.begin() + 1 + n);
      }
      break;
    }
    default:
      return Error{EOPNOTSUPP, "no such SMBus protocol: " + std::to_string(static_cast<int>(size)),
                   std::nullopt};
  }
  // Drops the unused read message for writes, quick commands and byte reads.
  messages.resize(count);
  Message& last = messages[count - 1];

  // PEC is left off for quick commands and both I2C block sizes even when kSmbusPec is set.
  const bool pec = (flags & kSmbusPec) != 0 && size != SmbusSize::kQuick &&
                   size != SmbusSize::kI2cBlockBroken && size != SmbusSize::kI2cBlockData;
  uint8_t partial = 0;
  if (pec) {
    // A lone write carries its own PEC byte. A write followed by a read only seeds partial, since
    // the chip's PEC runs over both messages. A leading read, the byte read, gets nothing here.
    if (!messages[0].read()) {
      if (count == 1) {
        messages[0].data.push_back(MessagePec(0, messages[0]));
      } else {
        partial = MessagePec(0, messages[0]);
      }
    }
    // A zero byte is reserved after the data for the PEC the chip sends. A count read then holds 2
    // bytes, which Refusal allows.
    if (last.read()) last.data.push_back(0);
  }

  // A quick read is the one read of no bytes that goes on the bus.
  if (size != SmbusSize::kQuick) {
    if (std::optional<Error> refused = Refusal(messages)) return *std::move(refused);
  }
  Result<size_t> done = RunTransfer(master, messages, stop);
  if (!done) return done.error();

  // The received PEC is taken off the data before the check. The expected value continues from
  // partial over the read's address byte and data.
  if (pec && last.read()) {
    const uint8_t received = last.data.back();
    last.data.pop_back();
    const uint8_t expected = MessagePec(partial, last);
    if (received != expected) {
      return Error{kPecMismatch,
                   "PEC mismatch: received " + Hex(received) + ", computed " + Hex(expected),
                   std::nullopt};
    }
  }
  // Writes end here; process calls reach the copy below because they set read to true.
  if (!read) return {};
  const std::vector<uint8_t>& got = last.data;
  switch (size) {
    case SmbusSize::kByte:
    case SmbusSize::kByteData:
      data.byte = got[0];
      break;
    case SmbusSize::kWordData:
    case SmbusSize::kProcessCall:
      // Assembled low byte first, as it was sent.
      data.word = static_cast<uint16_t>(got[0] | (got[1] << 8));
      break;
    case SmbusSize::kI2cBlockBroken:
    case SmbusSize::kI2cBlockData:
      // block[0] keeps the length that was asked for; the bytes go after it.
      std::copy(got.begin(), got.begin() + data.block[0], data.block.begin() + 1);
      break;
    case SmbusSize::kBlockData:
    case SmbusSize::kBlockProcessCall:
      // got[0] is the count the chip sent, which Run limited to 1 to 32; the count is copied
      // together with the bytes.
      std::copy(got.begin(), got.begin() + 1 + got[0], data.block.begin());
      break;
    case SmbusSize::kQuick:
      break;
  }
  return {};
}

}  // namespace tolvik::bus
