// The two transaction shapes the demonstrations are built on, on the bus's master: a write of
// one data byte, the converter's control byte before it, and a read of one byte or of a
// buffer, the converter's stale byte read first. Their line calls are the demonstrations'
// protocol, call for call; each returns what happened, and the program decides what it means.
#pragma once

#include <cstdint>
#include <span>

#include "tolvik/bus/master.h"

namespace demo {

inline constexpr int kReadBufferSlots = 100;
// Slots 1 to 100 of a read buffer; slot k is element k - 1.
using ReadSlots = std::span<uint8_t, kReadBufferSlots>;

// What a read transaction gave back.
struct Reply {
  uint8_t value = 0;   // the byte read, for a read of one byte; 0 when slots were filled
  int unanswered = 0;  // bytes written that no slave acknowledged: the address, or nothing
};

// START, the write address, the converter's control byte (only for its address), data,
// STOP. Returns how many of those bytes went unanswered.
int WriteDevice(tolvik::bus::Master& master, uint8_t address, uint8_t control, uint8_t data);
// A count of 1 or less returns the byte; above 1 (at most 100) fills slots 1 to count.
Reply ReadDevice(tolvik::bus::Master& master, uint8_t address, int32_t count, ReadSlots slots);
// START and the read address, and for the converter its stale first byte, read and
// acknowledged: the next ReadByte is what the caller came for. False when nobody
// acknowledged the address.
bool BeginRead(tolvik::bus::Master& master, uint8_t address);

// The byte at bit (0 to 7) set or cleared; a bit number above 7 changes nothing.
uint8_t SetBit(uint8_t value, uint8_t bit);
uint8_t ClearBit(uint8_t value, uint8_t bit);

}  // namespace demo
