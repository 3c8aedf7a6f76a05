// The chips on the demonstrations' board as their master sees them: where each answers and
// what its transactions carry beyond the I2C bytes themselves. Every sequence that needs such
// a rule asks here; the bus itself treats every address alike.
#pragma once

#include <cstdint>

namespace demo {

// The port expander: a written byte sets the pins, a read byte is their levels.
inline constexpr uint8_t kExpanderAddress = 0x20;

// The A/D and D/A converter. Control byte:
//
//   bit  7   6     5  4      3   2      1  0
//        0   out   input     0   auto   channel
//            on    mode          incr.
//
inline constexpr uint8_t kConverterAddress = 0x48;
inline constexpr uint8_t kConverterOutputEnable = 0x40;
inline constexpr uint8_t kConverterAutoIncrement = 0x04;
inline constexpr uint8_t kConverterChannelMask = 0x03;

// A write to the converter carries its control byte before the data; other devices take data
// only.
constexpr bool TakesControlByte(uint8_t address) { return address == kConverterAddress; }
// The converter sends the conversion it made before the read began first: that byte is stale.
constexpr bool SendsStaleByteFirst(uint8_t address) { return address == kConverterAddress; }

}  // namespace demo
