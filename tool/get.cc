#include "tool/get.h"

#include <memory>
#include <optional>
#include <utility>

#include "cli/numbers.h"
#include "cli/words.h"
#include "tool/layouts.h"

namespace tool {

using cli::Quoted;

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

Result Get(tolvik::Bus& bus, const GetRequest& request, const Checkpoint& checkpoint) {
  if (std::optional<Result> failed = NotReady(bus)) return *std::move(failed);
  const uint8_t a = request.address;
  if (request.mode == GetMode::kWordData) {
    const tolvik::Result<uint16_t> word = bus.ReadWordData(a, request.reg);
    Pass(checkpoint);
    if (!word) return Failure(FailureText(a, word.error()));
    return {kExitOk, WordResult(*word), ""};
  }
  // c's register pointer is set in a transaction of its own, whose message counts as the first.
  size_t earlier = 0;
  if (request.mode == GetMode::kWriteRead) {
    const tolvik::Status pointed = bus.WriteByte(a, request.reg);
    Pass(checkpoint);
    if (!pointed) return Failure(FailureText(a, pointed.error()));
    earlier = 1;
  }
  const tolvik::Result<uint8_t> byte =
      request.mode == GetMode::kByteData ? bus.ReadByteData(a, request.reg) : bus.ReadByte(a);
  Pass(checkpoint);
  if (!byte) return Failure(FailureText(a, byte.error(), earlier));
  return {kExitOk, ByteResult(*byte), ""};
}

namespace {

class GetCommand final : public Command {
 public:
  explicit GetCommand(GetRequest request) : request_(std::move(request)) {}
  std::string Action(const std::string& port) const override {
    const GetRequest& r = request_;
    switch (r.mode) {
      case GetMode::kByte:
        return "read a byte from " + Of(r.address) + " on " + port;
      case GetMode::kByteData:
        return "read register " + cli::Hex2(r.reg) + " of " + Of(r.address) + " on " + port;
      case GetMode::kWordData:
        return "read the word at register " + cli::Hex2(r.reg) + " of " + Of(r.address) + " on " +
               port;
      case GetMode::kWriteRead:
        break;
    }
    return "write " + cli::Hex2(r.reg) + " to " + Of(r.address) + " on " + port +
           ", then read a byte from it";
  }
  Result Run(tolvik::Bus& bus, const Checkpoint& checkpoint) const override {
    return Get(bus, request_, checkpoint);
  }

 private:
  GetRequest request_;
};

ReadCommand Read(const CommandWords& given) {
  const std::vector<std::string_view> words(given.words.begin(), given.words.end());
  GetRequest request;
  if (std::string error = ParseGet(words, given.all, request); !error.empty()) return error;
  return std::make_unique<GetCommand>(std::move(request));
}

}  // namespace

const CommandRow& GetRow() {
  static const CommandRow row{
      "get",
      "ADDR [REG [b|w|c]]",
      "read a byte, a register or a word",
      "Reads a byte from the chip at ADDR and prints it as 0x55. With REG: writes REG,\n"
      "then a repeated START and reads the register (b, the default), or the 16-bit\n"
      "word at it, low byte first (w, printed as 0x1234); c writes REG and stops, then\n"
      "reads a byte in a transaction of its own.",
      true,
      nullptr,
      Read};
  return row;
}

}  // namespace tool
