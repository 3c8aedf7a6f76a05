#include "tool/numbers.h"

#include <cstdio>
#include <limits>

#include "cli/words.h"

namespace tool {

using cli::Quoted;

namespace {

// Hex as wide as the range's top needs: bytes in two digits, words in four.
std::string RangeText(uint32_t min, uint32_t max) {
  const int width = max > 0xFF ? 4 : 2;
  char text[48];
  std::snprintf(text, sizeof text, "0x%0*x to 0x%0*x", width, min, width, max);
  return text;
}

}  // namespace

std::string ParseNumber(std::string_view word, std::string_view what, uint32_t min, uint32_t max,
                        uint32_t& value) {
  const std::optional<uint64_t> number = cli::ReadNumber(word);
  if (!number) {
    return cli::NotANumber(what, word);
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
    if (!all && cli::ReadNumber(word)) error += " (-a allows " + RangeText(0x00, 0x7F) + ")";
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
    return "last address " + cli::Hex2(parsed.last) + " is below first address " +
           cli::Hex2(parsed.first);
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
    return "-r: last register " + cli::Hex2(parsed.last) + " is below first register " +
           cli::Hex2(parsed.first);
  }
  range = parsed;
  return "";
}

bool IsModeWord(std::string_view word) {
  return !word.empty() &&
         ((word[0] >= 'a' && word[0] <= 'z') || (word[0] >= 'A' && word[0] <= 'Z'));
}

// A p after the mode asks for packet error checking, which needs an SMBus controller to compute
// it; a bus driven line by line has none.
std::string ModeRefusal(std::string_view word, std::string_view command, std::string_view modes) {
  if (word.size() == 2 && word[1] == 'p') {
    return std::string(command) + ": mode " + Quoted(word) +
           " asks for packet error checking, which this bus does not do; give the mode alone";
  }
  return std::string(command) + ": unknown mode " + Quoted(word) + "; " + std::string(command) +
         " takes " + std::string(modes);
}

}  // namespace tool
