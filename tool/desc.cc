#include "tool/desc.h"

#include <optional>
#include <utility>

#include "cli/words.h"
#include "tool/numbers.h"

namespace tool {

using cli::Quoted;

namespace {

constexpr std::string_view kDescForm = "{r|w}LENGTH[@ADDR], such as w1@0x50 or r8";

std::string Counted(size_t n, std::string_view thing) {
  return std::to_string(n) + " " + std::string(thing) + (n == 1 ? "" : "s");
}

// A data value never starts with r or w, so a word that does is the next description.
bool LooksLikeDesc(std::string_view word) {
  return !word.empty() && (word[0] == 'r' || word[0] == 'w');
}

// A data value's number and its suffix (0 for none). A word of the suffix alone has none.
std::pair<std::string_view, char> SplitSuffix(std::string_view word) {
  if (word.size() < 2) return {word, 0};
  const char last = word.back();
  if (last != '=' && last != '+' && last != '-' && last != 'p') return {word, 0};
  return {word.substr(0, word.size() - 1), last};
}

// A number with or without a suffix: what a write's data is made of.
bool IsDataValue(std::string_view word) {
  return cli::ReadNumber(SplitSuffix(word).first).has_value();
}

// "message 2 (w3@0x50)": how a refusal names the message it is about.
std::string Named(size_t number, std::string_view desc) {
  return "message " + std::to_string(number) + " (" + std::string(desc) + ")";
}

// One description, its address taken from the message before when it has none; length is the
// count of bytes it reads or writes.
std::string ParseDesc(std::string_view desc, size_t number, std::optional<uint8_t> previous,
                      bool all, Message& message, size_t& length) {
  const std::string named = Named(number, desc);
  const size_t at = desc.find('@');
  const std::string_view length_text =
      desc.substr(1, at == std::string_view::npos ? desc.npos : at - 1);
  if (length_text == "?") {
    return named + ": a length of '?' (the chip's own count) is not supported; give the number " +
           "of bytes";
  }
  const std::optional<uint64_t> count = cli::ReadNumber(length_text);
  if (!count) {
    return cli::NotANumber(named + ": length", length_text);
  }
  if (*count > kMaxMessageLength) {
    return named + ": length " + Quoted(length_text) + " is more than " +
           std::to_string(kMaxMessageLength) + ", the most one message takes";
  }
  const bool read = desc[0] == 'r';
  if (read && *count == 0) return named + ": a read takes at least 1 byte";
  uint8_t address = 0;
  if (at == std::string_view::npos) {
    if (!previous) {
      return named + " has no address and no message before it to take one from; write it as " +
             std::string(desc) + "@ADDR";
    }
    address = *previous;
  } else {
    const std::string error = ParseAddress(desc.substr(at + 1), all, address);
    if (!error.empty()) return named + ": " + error;
  }
  // A write's bytes are the data values that follow; a read has room for what it reads.
  message = read ? Message::Read(address, *count) : Message::Write(address, {});
  length = *count;
  return "";
}

// One data value with its suffix, if any: the bytes it stands for in a message with room
// bytes still to fill.
std::string ParseData(std::string_view word, std::string_view named, size_t byte_number,
                      size_t room, std::vector<uint8_t>& data) {
  const auto [number, suffix] = SplitSuffix(word);
  uint32_t value = 0;
  const std::string error =
      ParseNumber(number, "data byte " + std::to_string(byte_number), 0x00, 0xFF, value);
  if (!error.empty()) return std::string(named) + ": " + error;
  uint8_t byte = static_cast<uint8_t>(value);
  const size_t count = suffix == 0 ? 1 : room;
  for (size_t i = 0; i < count; ++i) {
    data.push_back(byte);
    switch (suffix) {
      case '+':
        ++byte;
        break;
      case '-':
        --byte;
        break;
      case 'p':
        byte = NextPseudoRandom(byte);
        break;
      default:
        break;
    }
  }
  return "";
}

}  // namespace

uint8_t NextPseudoRandom(uint8_t value) {
  // Chosen for 0p to read 0x00 0x50 0xb0 as people know it, and for one cycle through all 256
  // values, so no seed runs into a short loop.
  const uint8_t mixed = static_cast<uint8_t>((value ^ 0x1B) + 0x0D);
  return static_cast<uint8_t>((mixed << 1) | (mixed >> 7));
}

std::string ParseTransfer(std::span<const std::string_view> args, bool all,
                          std::vector<Message>& messages) {
  if (args.empty()) return "no message given: write at least one as " + std::string(kDescForm);
  std::vector<Message> parsed;
  std::optional<uint8_t> previous;
  size_t next = 0;
  while (next < args.size()) {
    const std::string_view desc = args[next++];
    if (!LooksLikeDesc(desc)) {
      return Quoted(desc) + " is not a message description: write " + std::string(kDescForm);
    }
    if (parsed.size() == kMaxMessages) {
      return "a transfer takes at most " + std::to_string(kMaxMessages) + " messages; " +
             Quoted(desc) + " would be message " + std::to_string(kMaxMessages + 1);
    }
    Message message;
    size_t length = 0;
    const size_t number = parsed.size() + 1;
    std::string error = ParseDesc(desc, number, previous, all, message, length);
    if (!error.empty()) return error;
    const std::string named = Named(number, desc);
    size_t values = 0;
    while (!message.read() && message.data.size() < length) {
      if (next == args.size() || LooksLikeDesc(args[next])) {
        return named + " writes " + Counted(length, "byte") + ", but " +
               (values == 0 ? "no data follows"
                            : "only " + Counted(values, "data value") + " follow" +
                                  (values == 1 ? "s" : ""));
      }
      error = ParseData(args[next++], named, message.data.size() + 1, length - message.data.size(),
                        message.data);
      if (!error.empty()) return error;
      ++values;
    }
    if (next < args.size() && IsDataValue(args[next])) {
      return named +
             (message.read() ? " is a read and takes no data"
                             : " writes " + Counted(length, "byte")) +
             ", but more data follows: " + Quoted(args[next]);
    }
    previous = static_cast<uint8_t>(message.address);
    parsed.push_back(std::move(message));
  }
  messages = std::move(parsed);
  return "";
}

}  // namespace tool
