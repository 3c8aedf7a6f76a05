// The words of the bus tool's command lines, read as the Linux I2C tools read theirs: numbers in
// C's strtol form (decimal, 0x hex or 0 octal, a sign allowed), each a whole word, and what they
// say when a word is wrong, word for word, so that a script written for those tools runs here
// and what it reads back is what it expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/numbers.h"

namespace tool {

// An SMBus block, and an I2C block of set's and dump's, holds 1 to 32 bytes.
inline constexpr size_t kMaxBlock = 32;

// word read as strtol(word, &end, 0) reads it, taken only when nothing follows the number. As
// there, an empty word is 0.
std::optional<long> WholeNumber(const std::string& word);

// The leading options of a command, "-y" and the like, up to the first word that does not
// start with '-'. Each is known by its second character only, as the Linux I2C tools know them
// ("-ya" is -y); take says whether a letter is known, and may take the next word as its value
// (dump -r, set -m) by moving on.
class Options {
 public:
  explicit Options(std::span<const std::string> words) : words_(words) {}
  // The next option's letter, or nullopt at the first word that is no option.
  std::optional<char> Next();
  // The value of an option that takes one: the next word, or nullopt when there is none.
  std::optional<std::string> Value();
  const std::string& word() const { return words_[at_ - 1]; }
  // The words after the options.
  std::span<const std::string> rest() const { return words_.subspan(at_); }

 private:
  std::span<const std::string> words_;
  size_t at_ = 0;
};

// The options the commands of the Linux I2C tools share: -V, -y, -a, and -f where the command
// takes it, which forces nothing here: no kernel driver owns an address on this bus.
struct SharedOptions {
  explicit SharedOptions(bool takes_force) : takes_force(takes_force) {}
  // Takes the option's letter when it is one of them.
  bool Take(char letter);
  bool takes_force;
  bool version = false;
  bool yes = false;
  bool all = false;
};

// "Error: Unsupported option \"-x\"!\n".
std::string UnsupportedOption(const std::string& word);

// The I2CBUS word: a port (COMn, a path under /dev/), or a bus number as the Linux I2C tools
// take one. nullopt and the error line when it is neither (a name no bus has, a number above
// theirs).
struct BusWord {
  bool port = false;
  std::string name;     // the port's name, as given
  uint32_t number = 0;  // the served bus's number
};
std::optional<BusWord> ReadBusWord(const std::string& word, std::string& error);

// A chip's address, 0x08 to 0x77, or 0x00 to 0x7f with all (-a); nullopt and the error line
// otherwise.
std::optional<uint8_t> ReadChipAddress(const std::string& word, bool all, std::string& error);

using cli::Hex2;  // "0x%02x": 0x05
// "0x%0*x" with digits digits.
std::string HexN(unsigned value, int digits);
// "%0*x": the digits alone, as the grids show their cells ("4b", "0019").
std::string HexDigits(unsigned value, int digits);

// A block read, or a message of a transfer: "0x01 0x02 0x03\n".
std::string BytesLine(std::span<const uint8_t> bytes);

}  // namespace tool
