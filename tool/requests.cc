#include "tool/requests.h"

#include <utility>

#include "cli/words.h"

namespace tool {

using cli::Quoted;

namespace {

// Modes are letters and numbers start with a digit; a word that starts with anything else
// (-1, +5) is a number gone wrong, for the number's parser to say so.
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

}  // namespace

std::string ParseDetect(std::span<const std::string_view> words, bool quick, bool read, bool all,
                        DetectRequest& request) {
  if (quick && read) return "detect: -q and -r cannot be given together";
  DetectRequest parsed;
  parsed.probe =
      quick ? DetectProbe::kQuickWrite : (read ? DetectProbe::kRead : DetectProbe::kDefault);
  parsed.range = Addresses(all);
  if (words.size() == 2) {
    if (std::string error = ParseAddressRange(words[0], words[1], all, parsed.range);
        !error.empty()) {
      return "detect: " + error;
    }
  } else if (!words.empty()) {
    return "detect takes FIRST and LAST together, or no address at all; got " +
           std::to_string(words.size()) + (words.size() == 1 ? " word" : " words");
  }
  request = parsed;
  return "";
}

bool ProbesByRead(DetectProbe probe, uint8_t address) {
  switch (probe) {
    case DetectProbe::kQuickWrite:
      return false;
    case DetectProbe::kRead:
      return true;
    case DetectProbe::kDefault:
      break;
  }
  return (address >= 0x30 && address <= 0x37) || (address >= 0x50 && address <= 0x5F);
}

std::string ParseGet(std::span<const std::string_view> words, bool all, GetRequest& request) {
  if (words.empty()) return "get needs the chip's address: get ADDR [REG [b|w|c]]";
  if (words.size() > 3) {
    return "get takes at most ADDR, REG and a mode; " + Quoted(words[3]) + " is one word too many";
  }
  GetRequest parsed;
  if (std::string error = ParseAddress(words[0], all, parsed.address); !error.empty()) {
    return "get: " + error;
  }
  if (words.size() >= 2) {
    if (IsModeWord(words[1])) {
      return "get: a mode needs the register before it: get ADDR REG " + std::string(words[1]);
    }
    if (std::string error = ParseRegister(words[1], parsed.reg); !error.empty()) {
      return "get: " + error;
    }
    parsed.mode = GetMode::kByteData;
  }
  if (words.size() == 3) {
    const std::string_view mode = words[2];
    if (mode == "b") {
      parsed.mode = GetMode::kByteData;
    } else if (mode == "w") {
      parsed.mode = GetMode::kWordData;
    } else if (mode == "c") {
      parsed.mode = GetMode::kWriteRead;
    } else {
      return ModeRefusal(mode, "get", "b, w or c");
    }
  }
  request = parsed;
  return "";
}

std::string ParseSet(std::span<const std::string_view> words, bool all, SetRequest& request) {
  if (words.size() < 2) {
    return "set needs the chip's address and a register: set ADDR REG [VALUE]... [b|w|i]";
  }
  SetRequest parsed;
  if (std::string error = ParseAddress(words[0], all, parsed.address); !error.empty()) {
    return "set: " + error;
  }
  if (IsModeWord(words[1])) {
    return "set: a mode needs the register before it: set ADDR REG [VALUE]... " +
           std::string(words[1]);
  }
  if (std::string error = ParseRegister(words[1], parsed.reg); !error.empty()) {
    return "set: " + error;
  }
  std::span<const std::string_view> values = words.subspan(2);
  std::optional<char> mode;
  if (!values.empty() && IsModeWord(values.back())) {
    const std::string_view word = values.back();
    if (word != "b" && word != "w" && word != "i") return ModeRefusal(word, "set", "b, w or i");
    mode = word[0];
    values = values.first(values.size() - 1);
  }
  for (const std::string_view value : values) {
    if (IsModeWord(value)) {
      return "set: " + Quoted(value) + " is not a value; a mode comes last, after every value";
    }
  }
  if (!mode || *mode == 'b') {
    if (values.empty()) {
      if (mode) return "set: mode b writes a VALUE after the register; give one";
      parsed.mode = SetMode::kRegisterOnly;
    } else if (values.size() == 1) {
      uint8_t byte = 0;
      if (std::string error = ParseByte(values[0], byte); !error.empty()) return "set: " + error;
      parsed.mode = SetMode::kByte;
      parsed.data = {byte};
    } else {
      return "set: " + std::to_string(values.size()) +
             " values are a block; give mode i after them to write it";
    }
  } else if (*mode == 'w') {
    if (values.size() != 1) return "set: mode w writes one VALUE, a word from 0x0000 to 0xffff";
    uint16_t word = 0;
    if (std::string error = ParseWord(values[0], word); !error.empty()) return "set: " + error;
    parsed.mode = SetMode::kWord;
    parsed.data = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
  } else {
    if (values.empty() || values.size() > kMaxBlock) {
      return "set: mode i writes 1 to " + std::to_string(kMaxBlock) + " values; got " +
             std::to_string(values.size());
    }
    parsed.mode = SetMode::kBlock;
    for (size_t i = 0; i < values.size(); ++i) {
      uint8_t byte = 0;
      if (std::string error = ParseByte(values[i], byte); !error.empty()) {
        return "set: " + error;
      }
      parsed.data.push_back(byte);
    }
  }
  request = std::move(parsed);
  return "";
}

std::string ParseDump(std::span<const std::string_view> words,
                      std::optional<std::string_view> range, bool all, DumpRequest& request) {
  if (words.empty()) return "dump needs the chip's address: dump ADDR [b|w|c|i] [-r FIRST-LAST]";
  if (words.size() > 2) {
    return "dump takes ADDR and a mode; " + Quoted(words[2]) + " is one word too many";
  }
  DumpRequest parsed;
  if (std::string error = ParseAddress(words[0], all, parsed.address); !error.empty()) {
    return "dump: " + error;
  }
  if (words.size() == 2) {
    const std::string_view mode = words[1];
    if (mode == "b") {
      parsed.mode = DumpMode::kByteData;
    } else if (mode == "w") {
      parsed.mode = DumpMode::kWordData;
    } else if (mode == "c") {
      parsed.mode = DumpMode::kConsecutive;
    } else if (mode == "i") {
      parsed.mode = DumpMode::kBlock;
    } else {
      return ModeRefusal(mode, "dump", "b, w, c or i");
    }
  }
  if (range) {
    if (std::string error = ParseRegisterRange(*range, parsed.range); !error.empty()) {
      return "dump " + error;
    }
  }
  request = parsed;
  return "";
}

}  // namespace tool
