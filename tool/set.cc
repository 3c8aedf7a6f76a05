#include "tool/set.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "cli/numbers.h"
#include "cli/words.h"

namespace tool {

using cli::Quoted;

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

Result Set(tolvik::Bus& bus, const SetRequest& request, const Checkpoint& checkpoint) {
  if (std::optional<Result> failed = NotReady(bus)) return *std::move(failed);
  const uint8_t a = request.address;
  tolvik::Status written;
  switch (request.mode) {
    case SetMode::kRegisterOnly:
      written = bus.WriteByte(a, request.reg);
      break;
    case SetMode::kByte:
      written = bus.WriteByteData(a, request.reg, request.data[0]);
      break;
    case SetMode::kWord:
      written = bus.WriteWordData(a, request.reg,
                                  static_cast<uint16_t>(request.data[0] | (request.data[1] << 8)));
      break;
    case SetMode::kBlock:
      written = bus.WriteI2cBlockData(a, request.reg, request.data);
      break;
  }
  Pass(checkpoint);
  if (!written) return Failure(FailureText(a, written.error()));
  return {kExitOk, "", ""};
}

namespace {

class SetCommand final : public Command {
 public:
  explicit SetCommand(SetRequest request) : request_(std::move(request)) {}
  std::string Action(const std::string& port) const override {
    const SetRequest& r = request_;
    const std::string where =
        "register " + cli::Hex2(r.reg) + " of " + Of(r.address) + " on " + port;
    switch (r.mode) {
      case SetMode::kRegisterOnly:
        return "write " + cli::Hex2(r.reg) + " to " + Of(r.address) + " on " + port;
      case SetMode::kByte:
        return "write " + cli::Hex2(r.data[0]) + " to " + where;
      case SetMode::kWord: {
        char word[8];
        std::snprintf(word, sizeof word, "0x%04x", r.data[0] | (r.data[1] << 8));
        return "write the word " + std::string(word) + " to " + where;
      }
      case SetMode::kBlock:
        break;
    }
    return "write " + std::to_string(r.data.size()) + (r.data.size() == 1 ? " byte" : " bytes") +
           " to " + where;
  }
  Result Run(tolvik::Bus& bus, const Checkpoint& checkpoint) const override {
    return Set(bus, request_, checkpoint);
  }

 private:
  SetRequest request_;
};

ReadCommand Read(const CommandWords& given) {
  const std::vector<std::string_view> words(given.words.begin(), given.words.end());
  SetRequest request;
  if (std::string error = ParseSet(words, given.all, request); !error.empty()) return error;
  return std::make_unique<SetCommand>(std::move(request));
}

}  // namespace

const CommandRow& SetRow() {
  static const CommandRow row{
      "set",
      "ADDR REG [VALUE]... [b|w|i]",
      "write a byte, a register, a word or a block",
      "Writes REG alone to the chip at ADDR, or REG and a VALUE after it (b), a 16-bit\n"
      "VALUE, low byte first (w), or 1 to 32 VALUEs (i). Prints nothing.",
      true,
      nullptr,
      Read};
  return row;
}

}  // namespace tool
