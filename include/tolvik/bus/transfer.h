// Plain I2C transfers as Linux's bit-banging algorithm makes them (i2c-algo-bit's bit_xfer):
// one START, each message's address and bytes, a repeated START between messages, one STOP at
// the end, and the message flags that algorithm honours.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "tolvik/bus/master.h"
#include "tolvik/error.h"
#include "tolvik/message.h"

namespace tolvik::bus {

// Asked between the bytes of a transfer: true ends it there.
using StopAsked = std::function<bool()>;

// Why messages cannot go on the bus as they are, Linux's way (EINVAL): none at all, more than
// kMaxMessages, one longer than kMaxMessageBytes, an address beyond 7 bits without kTenBit
// (or beyond 10 with it), a read of no bytes, kReceiveLength on a write or on a read whose
// room is not one byte (two with a PEC). nullopt when they can.
std::optional<Error> Refusal(std::span<const Message> messages);

// assert: bus idle. The messages as Linux's algorithm sends them; a read acknowledges each byte
// but the last of its message, which it ends with a not-acknowledge. Returns how many messages
// went through (all of them), each read message's data filled in; or the error where the
// transfer ended, always with a STOP: the address not acknowledged (kAddressNotAcknowledged;
// for a 10-bit read, the repeated read address: kDataNotAcknowledged), a byte written not
// acknowledged (kDataNotAcknowledged), a count read with kReceiveLength of 0 or above 32
// (kBadBlockCount), the port stopping on the way (kPortFailed, when the port reports it; the
// data read is then cleared), or nothing sent for a refusal (kMalformed).
//
// With stop, asked after every byte that the transfer would follow with another: true ends the
// transfer at once (kStopped, at the place), in the one way that leaves no chip holding the
// bus. A byte read is answered with a not-acknowledge, so that the chip lets go of SDA, and
// then comes the STOP; a byte written, which the chip has answered, is followed by the STOP.
// The address byte of a read is never the place: the chip is already sending, and only the
// byte it sends can end. Without a stop the calls are exactly those of the transfer alone.
Result<size_t> Transfer(Master& master, std::span<Message> messages,
                        const StopAsked& stop = StopAsked());

// The 8-bit address byte of a 7-bit address.
constexpr uint8_t AddressByte(uint16_t address, bool read) {
  return static_cast<uint8_t>(((address & 0x7f) << 1) | (read ? 1 : 0));
}

}  // namespace tolvik::bus
