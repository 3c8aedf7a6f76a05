// The numbers command lines carry, read the way people who script an I2C bus on Linux already
// write them: decimal, 0x hex or 0 octal, each a whole word; the bus tool's arguments and the
// twins' --device addresses alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The value of word as strtol with base 0 reads it, when it reads all of it: digits 1-9 then
// decimal digits, "0x" or "0X" then at least one hex digit, or "0" then octal digits. No sign,
// no spaces, nothing after. A value too large for 64 bits reads as UINT64_MAX, which every
// range here refuses. nullopt: not a number.
std::optional<uint64_t> ReadNumber(std::string_view word);

// "what 'word' is not a number (write it in decimal, 0x hex or 0 octal)": how every number a
// command line holds is refused when it is none.
std::string NotANumber(std::string_view what, std::string_view word);

// "0x" and two lowercase hex digits, as the tool shows addresses and bytes in its texts.
std::string Hex2(unsigned value);

}  // namespace cli
