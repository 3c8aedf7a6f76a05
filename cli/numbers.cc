/*
 * Reads unsigned numbers in the base that their prefix picks, saturating where a value would
 * overflow, and words both the refusal of a non-number and the hex form used in messages.
 */
#include "cli/numbers.h"

#include <cstdio>
#include <limits>

#include "cli/words.h"

namespace cli {

namespace {

constexpr uint64_t kTooLarge = std::numeric_limits<uint64_t>::max();

std::optional<unsigned> Digit(char c, unsigned base) {
  // digit starts at base, so any character that is not a hex digit fails the same test as a digit
  // too big for the base, such as '8' in octal.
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
    // This checks value * base + digit > UINT64_MAX without computing it, which could overflow.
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

std::string Hex2(unsigned value) {
  char text[16];
  // %02x pads to at least two digits; a value above 0xff prints in full, with more digits.
  std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

}  // namespace cli
