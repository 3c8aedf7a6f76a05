/*
 * Parses the words of a tool command (option letters, whole numbers, bus words and chip addresses)
 * and formats numbers as hex. Each parser returns nullopt for a bad word, setting the error text
 * where the caller passes a string for it.
 */
#include "tool/numbers.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "cli/port_option.h"
#include "i2cdev/place.h"

namespace tool {

// strtol with base 0 takes 0x1f as hex and 017 as octal; any trailing character, as in 12k,
// rejects the word.
std::optional<long> WholeNumber(const std::string& word) {
  char* end = nullptr;
  const long value = std::strtol(word.c_str(), &end, 0);
  if (*end != '\0') return std::nullopt;
  return value;
}

// Options are read only from the front, and the first word not starting with '-' ends them. Each
// option word yields only the character after its dash, or '\0' for a bare '-'.
std::optional<char> Options::Next() {
  if (at_ >= words_.size() || words_[at_].empty() || words_[at_][0] != '-') return std::nullopt;
  const std::string& word = words_[at_++];
  return word.size() > 1 ? word[1] : '\0';
}

std::optional<std::string> Options::Value() {
  if (at_ >= words_.size()) return std::nullopt;
  return words_[at_++];
}

bool SharedOptions::Take(char letter) {
  switch (letter) {
    case 'V':
      version = true;
      return true;
    case 'y':
      yes = true;
      return true;
    case 'a':
      all = true;
      return true;
    case 'f':
      return takes_force;
    default:
      return false;
  }
}

std::string UnsupportedOption(const std::string& word) {
  return "Error: Unsupported option \"" + word + "\"!\n";
}

// A word that parses wholly as a number is a bus number, up to i2cdev::kMaxBus. Anything else is a
// port name, accepted when cli::PortProblem finds nothing wrong with it.
std::optional<BusWord> ReadBusWord(const std::string& word, std::string& error) {
  char* end = nullptr;
  const unsigned long number = std::strtoul(word.c_str(), &end, 0);
  if (*end == '\0' && !word.empty()) {
    if (number > i2cdev::kMaxBus) {
      error = "Error: I2C bus out of range!\n";
      return std::nullopt;
    }
    return BusWord{false, "", static_cast<uint32_t>(number)};
  }
  if (cli::PortProblem(word).empty()) return BusWord{true, word, 0};
  error = "Error: I2C bus name doesn't match any bus present!\n";
  return std::nullopt;
}

std::optional<uint8_t> ReadChipAddress(const std::string& word, bool all, std::string& error) {
  char* end = nullptr;
  const long address = std::strtol(word.c_str(), &end, 0);
  if (*end != '\0' || word.empty()) {
    error = "Error: Chip address is not a number!\n";
    return std::nullopt;
  }
  // -a widens the range from 0x08-0x77 to 0x00-0x7f, so 0x03 is refused without it.
  const long min = all ? 0x00 : 0x08;
  const long max = all ? 0x7f : 0x77;
  if (address < min || address > max) {
    error = "Error: Chip address out of range (" + Hex2(min) + "-" + Hex2(max) + ")!\n";
    return std::nullopt;
  }
  return static_cast<uint8_t>(address);
}

// Zero-padded to digits, so HexN(0x1a, 4) gives 0x001a.
std::string HexN(unsigned value, int digits) { return "0x" + HexDigits(value, digits); }

std::string HexDigits(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

std::string BytesLine(std::span<const uint8_t> bytes) {
  std::string line;
  for (const uint8_t byte : bytes) {
    if (!line.empty()) line += ' ';
    line += Hex2(byte);
  }
  return line + "\n";
}

}  // namespace tool
