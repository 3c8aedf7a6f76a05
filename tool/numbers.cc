#include "tool/numbers.h"

#include <cstdio>
#include <limits>

#include "cli/words.h"

namespace tool {

using cli::Quoted;

namespace {

constexpr uint64_t kTooLarge = std::numeric_limits<uint64_t>::max();

std::optional<unsigned> Digit(char c, unsigned base) {
  unsigned digit = base;
  if (c >= '0' && c <= '9') {
    digit = static_cast<unsigned>(c - '0');
  } else if (c >= 'a' && c <= 'f') {
    digit = static_cast<unsigned>(c - 'a') + 10;
  } else if (c >= 'A' && c <= 'F') {
    digit = static_cast<unsigned>(c - 'A') + 10;
  }
  if (digit >= base) return std::nullopt;
  return digit;
}

// Hex as wide as the range's top needs: bytes in two digits, words in four.
std::string RangeText(uint32_t min, uint32_t max) {
  const int width = max > 0xFF ? 4 : 2;
  char text[48];
  std::snprintf(text, sizeof text, "0x%0*x to 0x%0*x", width, min, width, max);
  return text;
}

}  // namespace

std::optional<uint64_t> ReadNumber(std::string_view word) {
  unsigned base = 10;
  std::string_view digits = word;
  if (word.size() >= 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    digits = word.substr(2);
  } else if (word.size() >= 2 && word[0] == '0') {
    base = 8;
    digits = word.substr(1);
  }
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : digits) {
    const std::optional<unsigned> digit = Digit(c, base);
    if (!digit) return std::nullopt;
    if (value > (kTooLarge - *digit) / base) {
      value = kTooLarge;  // the rest must still be digits for the word to be a number
    } else {
      value = value * base + *digit;
    }
  }
  return value;
}

std::string NotANumber(std::string_view what, std::string_view word) {
  return std::string(what) + " " + Quoted(word) +
         " is not a number (write it in decimal, 0x hex or 0 octal)";
}

std::string ParseNumber(std::string_view word, std::string_view what, uint32_t min, uint32_t max,
                        uint32_t& value) {
  const std::optional<uint64_t> number = ReadNumber(word);
  if (!number) {
    return NotANumber(what, word);
  }
  if (*number < min || *number > max) {
    return std::string(what) + " " + Quoted(word) + " is out of range " + RangeText(min, max);
  }
  value = static_cast<uint32_t>(*number);
  return "";
}

std::string ParseAddress(std::string_view word, bool all, uint8_t& address) {
  const AddressRange range = Addresses(all);
  uint32_t value = 0;
  std::string error = ParseNumber(word, "chip address", range.first, range.last, value);
  if (!error.empty()) {
    if (!all && ReadNumber(word)) error += " (-a allows " + RangeText(0x00, 0x7F) + ")";
    return error;
  }
  address = static_cast<uint8_t>(value);
  return "";
}

std::string ParseRegister(std::string_view word, uint8_t& reg) {
  uint32_t value = 0;
  std::string error = ParseNumber(word, "register", 0x00, 0xFF, value);
  if (error.empty()) reg = static_cast<uint8_t>(value);
  return error;
}

std::string ParseByte(std::string_view word, uint8_t& value) {
  uint32_t number = 0;
  std::string error = ParseNumber(word, "value", 0x00, 0xFF, number);
  if (error.empty()) value = static_cast<uint8_t>(number);
  return error;
}

std::string ParseWord(std::string_view word, uint16_t& value) {
  uint32_t number = 0;
  std::string error = ParseNumber(word, "value", 0x0000, 0xFFFF, number);
  if (error.empty()) value = static_cast<uint16_t>(number);
  return error;
}

std::string ParseAddressRange(std::string_view first, std::string_view last, bool all,
                              AddressRange& range) {
  AddressRange parsed{};
  std::string error = ParseAddress(first, all, parsed.first);
  if (!error.empty()) return "first " + error;
  error = ParseAddress(last, all, parsed.last);
  if (!error.empty()) return "last " + error;
  if (parsed.last < parsed.first) {
    return "last address " + Hex2(parsed.last) + " is below first address " + Hex2(parsed.first);
  }
  range = parsed;
  return "";
}

std::string ParseRegisterRange(std::string_view word, RegisterRange& range) {
  const size_t dash = word.find('-');
  if (dash == std::string_view::npos) {
    return "-r: expected FIRST-LAST, such as 0x00-0x3f, got " + Quoted(word);
  }
  RegisterRange parsed;
  uint32_t value = 0;
  std::string error = ParseNumber(word.substr(0, dash), "-r: first register", 0x00, 0xFF, value);
  if (!error.empty()) return error;
  parsed.first = static_cast<uint8_t>(value);
  error = ParseNumber(word.substr(dash + 1), "-r: last register", 0x00, 0xFF, value);
  if (!error.empty()) return error;
  parsed.last = static_cast<uint8_t>(value);
  if (parsed.last < parsed.first) {
    return "-r: last register " + Hex2(parsed.last) + " is below first register " +
           Hex2(parsed.first);
  }
  range = parsed;
  return "";
}

std::string Hex2(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

}  // namespace tool
