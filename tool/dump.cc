#include "tool/dump.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "cli/numbers.h"
#include "cli/words.h"
#include "tool/layouts.h"

namespace tool {

using cli::Quoted;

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

Result Dump(tolvik::Bus& bus, const DumpRequest& request, const Checkpoint& checkpoint) {
  if (std::optional<Result> failed = NotReady(bus)) return *std::move(failed);
  const uint8_t a = request.address;
  const unsigned first = request.range.first;
  const unsigned last = request.range.last;
  bool answered = false;
  // A failure that is no byte unanswered (the bus held, the port gone): the command ends there.
  std::optional<std::string> ended;
  // After each register's transaction (error code 0 when it went through): whether it did. A
  // chip that acknowledged its address is there, whatever came after.
  const auto through = [&](const tolvik::Error& error) {
    Pass(checkpoint);
    if (error.code == 0) {
      answered = true;
      return true;
    }
    if (!Unanswered(error)) {
      ended = Said(error);
    } else if (error.at->message != 0 || error.at->byte != 0) {
      answered = true;
    }
    return false;
  };
  const Result absent = Failure(UnansweredAt(a, {0, 0}));

  if (request.mode == DumpMode::kWordData) {
    WordCells cells;
    for (unsigned reg = first; reg <= last && !ended; ++reg) {
      const tolvik::Result<uint16_t> word = bus.ReadWordData(a, static_cast<uint8_t>(reg));
      if (through(word.error())) cells[reg] = *word;
    }
    if (ended) return Failure(*ended);
    if (!answered) return absent;
    return {kExitOk, WordDumpGrid(cells, request.range), ""};
  }

  ByteCells cells;
  switch (request.mode) {
    case DumpMode::kByteData:
      for (unsigned reg = first; reg <= last && !ended; ++reg) {
        const tolvik::Result<uint8_t> byte = bus.ReadByteData(a, static_cast<uint8_t>(reg));
        if (through(byte.error())) cells[reg] = *byte;
      }
      break;
    case DumpMode::kConsecutive: {
      // The chip's own register pointer moves on with each byte read, from the first.
      const tolvik::Status pointed = bus.WriteByte(a, static_cast<uint8_t>(first));
      Pass(checkpoint);
      if (!pointed) return Failure(FailureText(a, pointed.error()));
      answered = true;
      for (unsigned reg = first; reg <= last && !ended; ++reg) {
        const tolvik::Result<uint8_t> byte = bus.ReadByte(a);
        if (through(byte.error())) cells[reg] = *byte;
      }
      break;
    }
    case DumpMode::kBlock:
      for (unsigned reg = first; reg <= last && !ended; reg += kMaxBlock) {
        const size_t count = std::min<size_t>(kMaxBlock, last - reg + 1);
        // A stop may end a read of 32 bytes between them, as it ends any transfer.
        const tolvik::Result<std::vector<uint8_t>> read =
            bus.ReadI2cBlockData(a, static_cast<uint8_t>(reg), count, checkpoint.stop_asked());
        if (read.error().code == tolvik::kStopped) throw CutShort{""};
        if (!through(read.error())) continue;
        for (size_t i = 0; i < count; ++i) cells[reg + i] = (*read)[i];
      }
      break;
    case DumpMode::kWordData:
      break;
  }
  if (ended) return Failure(*ended);
  if (!answered) return absent;
  return {kExitOk, ByteDumpGrid(cells, request.range), ""};
}

namespace {

void AddFlags(CLI::App& command, CommandWords& given) {
  command
      .add_option_function<std::string>(
          "-r", [&given](const std::string& value) { given.range = value; },
          "only registers FIRST to LAST")
      ->type_name("FIRST-LAST");
}

class DumpCommand final : public Command {
 public:
  explicit DumpCommand(DumpRequest request) : request_(std::move(request)) {}
  std::string Action(const std::string& port) const override {
    return "read registers " + cli::Hex2(request_.range.first) + " to " +
           cli::Hex2(request_.range.last) + " of " + Of(request_.address) + " on " + port;
  }
  Result Run(tolvik::Bus& bus, const Checkpoint& checkpoint) const override {
    return Dump(bus, request_, checkpoint);
  }

 private:
  DumpRequest request_;
};

ReadCommand Read(const CommandWords& given) {
  const std::vector<std::string_view> words(given.words.begin(), given.words.end());
  DumpRequest request;
  if (std::string error = ParseDump(
          words, given.range ? std::optional<std::string_view>(*given.range) : std::nullopt,
          given.all, request);
      !error.empty())
    return error;
  return std::make_unique<DumpCommand>(std::move(request));
}

}  // namespace

const CommandRow& DumpRow() {
  static const CommandRow row{
      "dump",
      "ADDR [b|w|c|i] [-r FIRST-LAST]",
      "show 256 registers as hex and characters",
      "Reads registers 0x00 to 0xff (or FIRST to LAST) of the chip at ADDR and shows\n"
      "them in hex and as characters, XX where a read failed: each as get reads it (b,\n"
      "w), one after another from the first (c), or 32 at a time (i).",
      true,
      AddFlags,
      Read};
  return row;
}

}  // namespace tool
