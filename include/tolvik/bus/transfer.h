// Transfers of any shape, as a general bus tool makes them: messages joined by repeated
// STARTs under one STOP, each byte's answer returned, and the probes of a bus scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "tolvik/bus/master.h"

namespace tolvik::bus {

struct Message {
  bool read = false;
  uint8_t address = 0;        // 7 bits
  uint16_t length = 0;        // bytes to read, or to write
  std::vector<uint8_t> data;  // a write's bytes, length of them; a read's are returned
  friend bool operator==(const Message&, const Message&) = default;
};

// The byte no slave acknowledged: message counts from 0, byte 0 is the address byte, 1 the
// first byte written.
struct Unanswered {
  size_t message = 0;
  size_t byte = 0;
  friend bool operator==(const Unanswered&, const Unanswered&) = default;
};

// Where a stop cut a transfer short: in message (from 0), once bytes of its data bytes had
// gone over the bus (all of them when the stop came before the next message's repeated START).
struct Cut {
  size_t message = 0;
  size_t bytes = 0;
  friend bool operator==(const Cut&, const Cut&) = default;
};

struct TransferResult {
  // Set when a byte went unanswered; the transfer ended there, with a STOP.
  std::optional<Unanswered> unanswered;
  // One entry per message, in order: the bytes read for a read, empty for a write; only the
  // messages that ran.
  std::vector<std::vector<uint8_t>> read;
};

// A transfer that a stop may cut short; a type of its own, so that TransferResult keeps its
// layout for the programs built on it.
struct StoppableResult : TransferResult {
  // Set when a stop was asked for; the transfer ended there, with a STOP.
  std::optional<Cut> cut;
};

// Asked between the bytes of a transfer: true ends it there.
using StopAsked = std::function<bool()>;

// assert: bus idle. START, then each message (its address byte, then its bytes written or
// read), a repeated START between messages, and one STOP at the end. A read acknowledges each
// byte but the last of its message, which ends it.
TransferResult Transfer(Master& master, std::span<const Message> messages);

// The same, with stop asked after every byte that the transfer would follow with another: true
// ends the transfer at once, in the one way that leaves no chip holding the bus. A byte read is
// answered with a not-acknowledge, so that the chip lets go of SDA, and then comes the STOP; a
// byte written, which the chip has answered, is followed by the STOP. The address byte of a
// read is never the place: the chip is already sending, and only the byte it sends can end.
// Without a stop the calls are exactly those of the transfer above.
StoppableResult Transfer(Master& master, std::span<const Message> messages, const StopAsked& stop);

// The probes of a bus scan, each a whole transaction: true when a device answered its address.
// A quick write is the address with the write bit and a STOP; a read probe reads one byte.
bool QuickWrite(Master& master, uint8_t address);
bool ReadProbe(Master& master, uint8_t address);

}  // namespace tolvik::bus
