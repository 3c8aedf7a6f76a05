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
  parsed.mode_given = words.size() == 2;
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

namespace {

// How i2cdump says that the transaction a dump begins with found nothing to answer it, with the
// errno as the kernel returned it.
std::string ReturnCode(const tolvik::Error& error) {
  return ", return code -" + std::to_string(error.code);
}

Result DumpCells(tolvik::Bus& bus, const DumpRequest& request, const Checkpoint& checkpoint) {
  if (std::optional<Result> failed = NotReady(bus)) return *std::move(failed);
  const uint8_t a = request.address;
  const unsigned first = request.range.first;
  const unsigned last = request.range.last;
  // A register that did not answer is an XX cell, and a chip that is not there all XX cells, as
  // i2cdump shows them. A failure that is no byte unanswered (the bus held, the port gone) ends
  // the command there.
  std::optional<std::string> ended;
  const auto through = [&](const tolvik::Error& error) {
    Pass(checkpoint);
    if (error.code != 0 && !Unanswered(error)) ended = Said(error);
    return error.code == 0;
  };

  if (request.mode == DumpMode::kWordData) {
    WordCells cells;
    for (unsigned reg = first; reg <= last && !ended; ++reg) {
      const tolvik::Result<uint16_t> word = bus.ReadWordData(a, static_cast<uint8_t>(reg));
      if (through(word.error())) cells[reg] = *word;
    }
    if (ended) return Failure(*ended);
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
      if (!pointed) {
        const tolvik::Error& error = pointed.error();
        return Failure(Unanswered(error) ? "Write start address failed" + ReturnCode(error)
                                         : Said(error));
      }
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
        if (!through(read.error())) {
          if (reg == first && !ended) {
            return Failure("Block read failed" + ReturnCode(read.error()));
          }
          continue;
        }
        for (size_t i = 0; i < count; ++i) cells[reg + i] = (*read)[i];
      }
      break;
    case DumpMode::kWordData:
      break;
  }
  if (ended) return Failure(*ended);
  return {kExitOk, ByteDumpGrid(cells, request.range), ""};
}

}  // namespace

Result Dump(tolvik::Bus& bus, const DumpRequest& request, const Checkpoint& checkpoint) {
  return DumpCells(bus, request, checkpoint);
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
  // As i2cdump says it when it is given no mode, before it asks or reads anything.
  std::string Notice() const override {
    return request_.mode_given ? "" : "No size specified (using byte-data access)\n";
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
