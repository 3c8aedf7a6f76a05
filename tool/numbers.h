// The numbers the bus tool's arguments carry, read the way people who script an I2C bus on
// Linux already write them: decimal, 0x hex or 0 octal, each a whole word.
//
// Every parser returns what is wrong with its word, or "" when it took it; on a refusal the
// output is left as it was. A refusal is one English sentence with no "Error: " in front and no
// newline, for the command to say as it says its errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/numbers.h"

namespace tool {

// The 7-bit addresses a command reaches: the regular ones, or every one with -a.
struct AddressRange {
  uint8_t first;
  uint8_t last;
  friend bool operator==(const AddressRange&, const AddressRange&) = default;
};
inline constexpr AddressRange kRegularAddresses{0x08, 0x77};
inline constexpr AddressRange kAllAddresses{0x00, 0x7F};
constexpr AddressRange Addresses(bool all) { return all ? kAllAddresses : kRegularAddresses; }

// Registers FIRST to LAST, both within 0x00..0xFF.
struct RegisterRange {
  uint8_t first = 0x00;
  uint8_t last = 0xFF;
  friend bool operator==(const RegisterRange&, const RegisterRange&) = default;
};

// word as a number from min to max. what names it in the refusal ("register", "value").
std::string ParseNumber(std::string_view word, std::string_view what, uint32_t min, uint32_t max,
                        uint32_t& value);

// A chip's 7-bit address, 0x08..0x77, or 0x00..0x7F when all (-a) is given.
std::string ParseAddress(std::string_view word, bool all, uint8_t& address);

// A register of a chip, 0x00..0xFF.
std::string ParseRegister(std::string_view word, uint8_t& reg);

// A byte to write, 0x00..0xFF.
std::string ParseByte(std::string_view word, uint8_t& value);

// A 16-bit word to write, 0x0000..0xFFFF.
std::string ParseWord(std::string_view word, uint16_t& value);

// detect's FIRST and LAST: two addresses as ParseAddress takes them, LAST not below FIRST.
std::string ParseAddressRange(std::string_view first, std::string_view last, bool all,
                              AddressRange& range);

// dump's -r value, "FIRST-LAST": two registers, LAST not below FIRST.
std::string ParseRegisterRange(std::string_view word, RegisterRange& range);

// An SMBus block, and an I2C block of set's and dump's, holds 1 to 32 bytes.
inline constexpr size_t kMaxBlock = 32;

// Modes are letters and numbers start with a digit; a word that starts with anything else
// (-1, +5) is a number gone wrong, for the number's parser to say so.
bool IsModeWord(std::string_view word);

// The refusal of a mode word that command does not take; modes lists those it does ("b, w or
// c").
std::string ModeRefusal(std::string_view word, std::string_view command, std::string_view modes);

}  // namespace tool
