#include "tool/desc.h"

#include <cstdlib>
#include <utility>

#include "tool/numbers.h"

namespace tool {

namespace {

std::string Faulty(const std::string& error, const std::string& word) {
  return error + "Error: faulty argument is '" + word + "'\n";
}

}  // namespace

uint8_t NextPseudoRandom(uint8_t value) {
  // An 8-bit AXR step (a = 13, b = 27): one cycle through all 256 values, so no seed runs into
  // a short loop, and 0p reads 0x00 0x50 0xb0 as people know it.
  const uint8_t mixed = static_cast<uint8_t>((value ^ 27) + 13);
  return static_cast<uint8_t>((mixed << 1) | (mixed >> 7));
}

std::string ParseTransfer(std::span<const std::string> args, bool all,
                          std::vector<Message>& messages) {
  std::vector<Message> parsed;
  int address = -1;
  // The write whose data is being read, and how far it is filled.
  bool in_data = false;
  size_t filled = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // A 43rd message would not fit the kernel's call: i2ctransfer 4.3 writes past its table.
    if (parsed.size() >= kMaxMessages && !in_data) {
      return "Error: Too many messages (max: " + std::to_string(kMaxMessages) + ")\n";
    }
    if (!in_data) {
      Message message;
      const char* at = word.c_str();
      switch (*at++) {
        case 'r':
          message.flags = tolvik::kRead;
          break;
        case 'w':
          break;
        default:
          return Faulty("Error: Invalid direction\n", word);
      }
      size_t length = 0;
      if (*at == '?') {
        if (!message.read()) {
          return Faulty("Error: variable length not allowed with write\n", word);
        }
        message.flags |= tolvik::kReceiveLength;
        length = 1;  // the count byte, which the read extends by the count it reads
        ++at;
      } else {
        char* end = nullptr;
        const unsigned long count = std::strtoul(at, &end, 0);
        if (count > kMaxLength || end == at) return Faulty("Error: Length invalid\n", word);
        length = count;
        at = end;
      }
      if (*at != '\0') {
        if (*at++ != '@') return Faulty("Error: Unknown separator after length\n", word);
        std::string error;
        const std::optional<uint8_t> chip = ReadChipAddress(at, all, error);
        if (!chip) return Faulty(error, word);
        address = *chip;
      } else if (address < 0) {
        return Faulty("Error: No address given\n", word);
      }
      message.address = static_cast<uint16_t>(address);
      message.data.assign(length, 0);
      if (message.flags & tolvik::kReceiveLength) message.data[0] = 1;
      const bool data_follows = !message.read() && length > 0;
      parsed.push_back(std::move(message));
      if (data_follows) {
        in_data = true;
        filled = 0;
      }
      continue;
    }
    Message& message = parsed.back();
    const char* text = word.c_str();
    char* end = nullptr;
    const unsigned long raw = std::strtoul(text, &end, 0);
    if (raw > 0xff || end == text) return Faulty("Error: Invalid data byte\n", word);
    auto byte = static_cast<uint8_t>(raw);
    // The suffix is the first character after the number; what follows it counts for nothing.
    while (filled < message.data.size()) {
      message.data[filled++] = byte;
      if (*end == '\0') break;
      switch (*end) {
        case 'p':
          byte = NextPseudoRandom(byte);
          break;
        case '+':
          ++byte;
          break;
        case '-':
          --byte;
          break;
        case '=':
          break;
        default:
          return Faulty("Error: Invalid data byte suffix\n", word);
      }
    }
    if (filled == message.data.size()) in_data = false;
  }
  if (in_data || parsed.empty()) return "Error: Incomplete message\n";
  messages = std::move(parsed);
  return "";
}

}  // namespace tool
