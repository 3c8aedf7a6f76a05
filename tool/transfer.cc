#include "tool/transfer.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "tool/desc.h"
#include "tool/layouts.h"

namespace tool {

using tolvik::Message;
using tolvik::Position;

std::string UnansweredText(std::span<const tolvik::Message> messages,
                           const tolvik::Position& where) {
  return UnansweredAt(where.message < messages.size() ? messages[where.message].address : 0, where);
}

std::string CutText(std::span<const tolvik::Message> messages, const tolvik::Position& cut) {
  const std::string stopped = "the transfer was stopped after ";
  const std::string message = "message " + std::to_string(cut.message + 1);
  if (cut.message >= messages.size()) return stopped + "its last message";
  const Message& cut_in = messages[cut.message];
  const size_t length = cut_in.data.size();
  if (cut.byte >= length) {
    return stopped + message + ", before message " + std::to_string(cut.message + 2) +
           ", with the STOP";
  }
  const std::string where = cut.byte == 0
                                ? "the address of " + message
                                : "byte " + std::to_string(cut.byte) + " of " + message + " (" +
                                      std::to_string(length) + (length == 1 ? " byte)" : " bytes)");
  return stopped + where + ", which ended there with " +
         (cut_in.read() ? "a not-acknowledge and the STOP" : "the STOP");
}

Result Transfer(tolvik::Bus& bus, std::span<const tolvik::Message> messages,
                const Checkpoint& checkpoint) {
  if (std::optional<Result> failed = NotReady(bus)) return *std::move(failed);
  std::vector<Message> sent(messages.begin(), messages.end());
  const tolvik::Result<size_t> done = bus.Transfer(sent, checkpoint.stop_asked());
  const tolvik::Error& error = done.error();
  if (error.code == tolvik::kStopped) {
    const Position cut = error.at.value_or(Position{sent.size(), 0});
    // What was read is the person's, but not as a result: standard output is for whole ones.
    std::string report = CutText(messages, cut);
    std::string read;
    for (size_t m = 0; m < sent.size() && m <= cut.message; ++m) {
      if (!sent[m].read()) continue;
      const std::vector<uint8_t>& bytes = sent[m].data;
      const size_t got = m < cut.message ? bytes.size() : std::min(cut.byte, bytes.size());
      if (got > 0) read += ReadResult(std::span(bytes.data(), got));
    }
    throw CutShort{report + (read.empty() ? "\n" : "; the bytes read until then:\n" + read)};
  }
  Pass(checkpoint);
  if (!done) {
    return Failure(Unanswered(error) ? UnansweredText(messages, *error.at) : Said(error));
  }
  Result result;
  for (const Message& message : sent) {
    if (message.read()) result.out += ReadResult(message.data);
  }
  return result;
}

namespace {

class TransferCommand final : public Command {
 public:
  explicit TransferCommand(std::vector<Message> messages) : messages_(std::move(messages)) {}
  std::string Action(const std::string& port) const override {
    return "send a transfer of " + std::to_string(messages_.size()) +
           (messages_.size() == 1 ? " message" : " messages") + " on " + port;
  }
  Result Run(tolvik::Bus& bus, const Checkpoint& checkpoint) const override {
    return Transfer(bus, messages_, checkpoint);
  }

 private:
  std::vector<Message> messages_;
};

ReadCommand Read(const CommandWords& given) {
  const std::vector<std::string_view> words(given.words.begin(), given.words.end());
  std::vector<Message> messages;
  if (std::string error = ParseTransfer(words, given.all, messages); !error.empty()) {
    return "transfer: " + error;
  }
  return std::make_unique<TransferCommand>(std::move(messages));
}

}  // namespace

const CommandRow& TransferRow() {
  static const CommandRow row{
      "transfer",
      "DESC [DATA]...",
      "send any messages under one STOP",
      "Sends each message DESC, {r|w}LENGTH[@ADDR], a write followed by its DATA, with a\n"
      "repeated START between them and one STOP at the end, and prints a line of the\n"
      "bytes each read got. A message without @ADDR goes where the one before it went.\n"
      "A value ending in = repeats, in + counts up, in - counts down, in p makes a\n"
      "pseudo-random sequence, to the end of its message: w4@0x50 0x10 0xff- writes\n"
      "0x10 0xff 0xfe 0xfd.",
      true,
      nullptr,
      Read};
  return row;
}

}  // namespace tool
