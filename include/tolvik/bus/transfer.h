// Transfers of any shape, as a general bus tool makes them: messages joined by repeated
// STARTs under one STOP, each byte's answer returned, and the probes of a bus scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tolvik/bus/master.h"

namespace bus {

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

struct TransferResult {
  // Set when a byte went unanswered; the transfer ended there, with a STOP.
  std::optional<Unanswered> unanswered;
  // One entry per message, in order: the bytes read for a read, empty for a write; only the
  // messages that ran.
  std::vector<std::vector<uint8_t>> read;
};

// assert: bus idle. START, then each message (its address byte, then its bytes written or
// read), a repeated START between messages, and one STOP at the end. A read acknowledges each
// byte but the last of its message, which ends it.
TransferResult Transfer(Master& master, std::span<const Message> messages);

// The probes of a bus scan, each a whole transaction: true when a device answered its address.
// A quick write is the address with the write bit and a STOP; a read probe reads one byte.
bool QuickWrite(Master& master, uint8_t address);
bool ReadProbe(Master& master, uint8_t address);

}  // namespace bus
