// Arbitrary words for the bus tool's parsers: the transfer's descriptions with their data, the
// numbers, and the twin's --device values. None may crash, a refusal leaves its output as it
// was, and what is taken must agree with the words it came from.
//
// Input: operations, each an operation byte (by its value modulo 5), then
//   0  transfer  a flags byte (bit 0: -a), a word count byte, that many words as text
//   1  number    a parser byte (by its value modulo 7, see Number), one or two words as text
//   2  device    a value count byte, that many --device values as text
//   3  command   a command byte (modulo 4: detect, get, set, dump), a flags byte (bit 0: -a,
//                bit 1: -q, bit 2: -r, bit 3: dump's -r given), dump's -r value as text, a
//                word count byte, that many words as text
//   4  fault     a parser byte (bit 0: --cts-stuck, else --sda-held), a value as text
// where a text is a length byte and that many bytes.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/device_option.h"
#include "tests/fuzz/fuzz_input.h"
#include "tolvik/message.h"
#include "tolvik/sim/chips.h"
#include "tool/desc.h"
#include "tool/detect.h"
#include "tool/dump.h"
#include "tool/get.h"
#include "tool/numbers.h"
#include "tool/set.h"
#include "tool/twin.h"

namespace {

using fuzz::Require;

bool Within(unsigned value, tool::AddressRange range) {
  return value >= range.first && value <= range.last;
}

// strtoull with base 0, held to reading a whole word that starts with a digit.
std::optional<uint64_t> Strtoull(std::string_view word) {
  if (word.empty() || word[0] < '0' || word[0] > '9') return std::nullopt;
  const std::string text(word);
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return errno == ERANGE ? UINT64_MAX : value;
}

// The words that say the same transfer plainly: each byte written as its own value.
std::vector<std::string> Plain(const std::vector<tool::Message>& messages) {
  std::vector<std::string> words;
  for (const tool::Message& m : messages) {
    words.push_back((m.read() ? "r" : "w") + std::to_string(m.data.size()) + "@" +
                    std::to_string(m.address));
    if (m.read()) continue;
    for (const uint8_t byte : m.data) words.push_back(cli::Hex2(byte));
  }
  return words;
}

void Transfer(fuzz::Input& in) {
  const bool all = (in.Byte() & 1) != 0;
  std::vector<std::string_view> words(in.Byte());
  for (std::string_view& word : words) word = in.Text();

  const std::vector<tool::Message> before = {tool::Message::Read(0x7E, 7)};
  std::vector<tool::Message> messages = before;
  const std::string error = tool::ParseTransfer(words, all, messages);
  if (!error.empty()) {
    Require(messages == before, "a refused transfer leaves the messages as they were");
    return;
  }
  Require(!messages.empty() && messages.size() <= tool::kMaxMessages, "1 to 42 messages");

  // Walk the words beside the messages: every word that starts with r or w is a description,
  // every other the data of the write before it.
  size_t next = 0;
  std::optional<uint8_t> previous;
  for (const tool::Message& m : messages) {
    Require(next < words.size(), "each message has its description");
    const std::string_view desc = words[next++];
    Require(desc[0] == (m.read() ? 'r' : 'w'), "read or write as the description says");
    Require(m.flags == (m.read() ? tolvik::kRead : 0), "no flag but the direction");
    const size_t length = m.data.size();
    Require(length <= tool::kMaxMessageLength, "no message longer than 8192");
    Require(Within(m.address, tool::Addresses(all)), "every address within the range allowed");
    const size_t at = desc.find('@');
    Require(cli::ReadNumber(desc.substr(1, at == desc.npos ? desc.npos : at - 1)) == length,
            "the length the description gives");
    if (at == desc.npos) {
      Require(previous == m.address, "no @ADDR: the address of the message before");
    } else {
      Require(cli::ReadNumber(desc.substr(at + 1)) == m.address, "the address after @");
    }
    previous = m.address;
    if (m.read()) {
      Require(length >= 1, "a read reads a byte at least");
      Require(std::all_of(m.data.begin(), m.data.end(), [](uint8_t b) { return b == 0; }),
              "a read's room is empty until the transfer fills it");
      continue;
    }
    size_t filled = 0;
    while (filled < m.data.size()) {
      Require(next < words.size(), "each byte written comes from a data value");
      const std::string_view word = words[next++];
      const std::optional<uint64_t> plain = cli::ReadNumber(word);
      if (plain) {
        Require(m.data[filled++] == *plain, "a plain value is the byte written");
        continue;
      }
      Require(word.size() >= 2, "a suffixed value has a number before its suffix");
      const std::optional<uint64_t> first = cli::ReadNumber(word.substr(0, word.size() - 1));
      Require(first && m.data[filled] == *first, "a suffixed value starts with its number");
      filled = m.data.size();  // a suffix fills the rest of its message
    }
  }
  Require(next == words.size(), "every word belongs to a message");

  std::vector<std::string> plain = Plain(messages);
  const std::vector<std::string_view> again(plain.begin(), plain.end());
  std::vector<tool::Message> reread;
  Require(tool::ParseTransfer(again, true, reread).empty() && reread == messages,
          "the transfer written out plainly reads back the same");
}

void Number(fuzz::Input& in) {
  const uint8_t which = in.Byte() % 7;
  const std::string_view word = in.Text();
  const std::optional<uint64_t> number = cli::ReadNumber(word);
  Require(number == Strtoull(word), "a number exactly as strtoull reads the whole word");
  std::string error;
  uint64_t got = 0;
  uint64_t min = 0;
  uint64_t max = 0xFF;
  bool changed = false;
  switch (which) {
    case 0:
    case 1: {
      const bool all = which == 1;
      uint8_t address = 0xEE;
      error = tool::ParseAddress(word, all, address);
      changed = address != 0xEE;
      got = address;
      min = tool::Addresses(all).first;
      max = tool::Addresses(all).last;
      break;
    }
    case 2:
    case 3: {
      uint8_t value = 0xEE;
      error = which == 2 ? tool::ParseRegister(word, value) : tool::ParseByte(word, value);
      changed = value != 0xEE;
      got = value;
      break;
    }
    case 4: {
      uint16_t value = 0xEEEE;
      error = tool::ParseWord(word, value);
      changed = value != 0xEEEE;
      got = value;
      max = 0xFFFF;
      break;
    }
    case 5: {
      const std::string_view last = in.Text();
      const bool all = (in.Byte() & 1) != 0;
      tool::AddressRange range{0xEE, 0xEE};
      error = tool::ParseAddressRange(word, last, all, range);
      if (!error.empty()) {
        Require(range == tool::AddressRange{0xEE, 0xEE}, "a refused range changes nothing");
      } else {
        Require(range.first <= range.last, "a range in order");
        Require(cli::ReadNumber(word) == range.first && cli::ReadNumber(last) == range.last,
                "the range the words give");
        Require(
            Within(range.first, tool::Addresses(all)) && Within(range.last, tool::Addresses(all)),
            "both ends within the addresses allowed");
      }
      return;
    }
    default: {
      tool::RegisterRange range{0xEE, 0xEE};
      error = tool::ParseRegisterRange(word, range);
      if (!error.empty()) {
        Require(range == tool::RegisterRange{0xEE, 0xEE}, "a refused -r changes nothing");
      } else {
        const size_t dash = word.find('-');
        Require(range.first <= range.last, "-r in order");
        Require(cli::ReadNumber(word.substr(0, dash)) == range.first &&
                    cli::ReadNumber(word.substr(dash + 1)) == range.last,
                "-r as the word gives it");
      }
      return;
    }
  }
  const bool fits = number && *number >= min && *number <= max;
  Require(error.empty() == fits, "taken exactly when a number within the range");
  if (fits) {
    Require(got == *number, "the value is the number");
  } else {
    Require(!changed, "a refused number changes nothing");
  }
}

void Devices(fuzz::Input& in) {
  std::vector<tolvik::sim::Placement> devices;
  const uint8_t count = in.Byte();
  for (uint8_t i = 0; i < count; ++i) {
    const std::string_view value = in.Text();
    const std::vector<tolvik::sim::Placement> before = devices;
    const std::string error = cli::AddDevice(value, devices);
    if (!error.empty()) {
      Require(devices == before, "a refused --device changes nothing");
      continue;
    }
    Require(devices.size() == before.size() + 1, "a --device taken adds one device");
    const tolvik::sim::Placement& added = devices.back();
    tolvik::sim::Placement alone;
    Require(cli::ParseDevice(value, alone).empty() && alone == added, "the device it names");
    Require(value == added.kind + "@" + std::string(value.substr(value.find('@') + 1)),
            "the kind as written");
    const tolvik::sim::ChipKind* kind = tolvik::sim::FindChipKind(added.kind);
    Require(kind != nullptr && kind->Holds(added.address),
            "each kind where its address pins can put it");
    for (const tolvik::sim::Placement& earlier : before) {
      Require(earlier.address != added.address, "no two devices at one address");
    }
  }
}

// The number a word of a command stands for, which every parser takes as ReadNumber does.
uint64_t NumberOf(std::string_view word) {
  const std::optional<uint64_t> number = cli::ReadNumber(word);
  Require(number.has_value(), "a word taken as a number is one");
  return *number;
}

void Command(fuzz::Input& in) {
  const uint8_t which = in.Byte() % 4;
  const uint8_t flags = in.Byte();
  const bool all = (flags & 1) != 0;
  const bool quick = (flags & 2) != 0;
  const bool read = (flags & 4) != 0;
  const std::string_view range_text = in.Text();
  const std::optional<std::string_view> range =
      (flags & 8) != 0 ? std::optional<std::string_view>(range_text) : std::nullopt;
  std::vector<std::string_view> words(in.Byte());
  for (std::string_view& word : words) word = in.Text();
  const tool::AddressRange addresses = tool::Addresses(all);

  switch (which) {
    case 0: {
      const tool::DetectRequest before{tool::DetectProbe::kRead, {0x7E, 0x7F}};
      tool::DetectRequest request = before;
      if (!tool::ParseDetect(words, quick, read, all, request).empty()) {
        Require(request == before, "a refused detect changes nothing");
        return;
      }
      Require(!(quick && read), "-q and -r never together");
      Require(words.empty() || words.size() == 2, "no range, or FIRST and LAST");
      Require(Within(request.range.first, addresses) && Within(request.range.last, addresses) &&
                  request.range.first <= request.range.last,
              "a range in order, within the addresses allowed");
      Require(request.probe == (quick  ? tool::DetectProbe::kQuickWrite
                                : read ? tool::DetectProbe::kRead
                                       : tool::DetectProbe::kDefault),
              "the probe the flags ask for");
      return;
    }
    case 1: {
      const tool::GetRequest before{0x7E, 0xEE, tool::GetMode::kWordData};
      tool::GetRequest request = before;
      if (!tool::ParseGet(words, all, request).empty()) {
        Require(request == before, "a refused get changes nothing");
        return;
      }
      Require(!words.empty() && words.size() <= 3, "ADDR, REG and a mode at most");
      Require(NumberOf(words[0]) == request.address && Within(request.address, addresses),
              "the address given, within the addresses allowed");
      Require((words.size() == 1) == (request.mode == tool::GetMode::kByte),
              "a plain byte read exactly without REG");
      if (words.size() >= 2) Require(NumberOf(words[1]) == request.reg, "the register given");
      return;
    }
    case 2: {
      const tool::SetRequest before{0x7E, 0xEE, tool::SetMode::kWord, {1, 2, 3}};
      tool::SetRequest request = before;
      if (!tool::ParseSet(words, all, request).empty()) {
        Require(request == before, "a refused set changes nothing");
        return;
      }
      Require(words.size() >= 2, "ADDR and REG at least");
      Require(NumberOf(words[0]) == request.address && Within(request.address, addresses),
              "the address given, within the addresses allowed");
      Require(NumberOf(words[1]) == request.reg, "the register given");
      const bool moded =
          words.size() > 2 && (words.back() == "b" || words.back() == "w" || words.back() == "i");
      const size_t values = words.size() - 2 - (moded ? 1 : 0);
      switch (request.mode) {
        case tool::SetMode::kRegisterOnly:
          Require(values == 0 && !moded && request.data.empty(), "REG alone");
          break;
        case tool::SetMode::kByte:
          Require(values == 1 && request.data.size() == 1 && request.data[0] == NumberOf(words[2]),
                  "one byte, the value given");
          break;
        case tool::SetMode::kWord:
          Require(values == 1 && request.data.size() == 2 &&
                      static_cast<uint64_t>(request.data[0] | (request.data[1] << 8)) ==
                          NumberOf(words[2]),
                  "a word, low byte first");
          break;
        case tool::SetMode::kBlock:
          Require(values >= 1 && values <= tool::kMaxBlock && request.data.size() == values,
                  "1 to 32 values");
          for (size_t i = 0; i < values; ++i) {
            Require(request.data[i] == NumberOf(words[2 + i]), "each value as given");
          }
          break;
      }
      return;
    }
    default: {
      const tool::DumpRequest before{0x7E, tool::DumpMode::kBlock, {0xEE, 0xEF}};
      tool::DumpRequest request = before;
      if (!tool::ParseDump(words, range, all, request).empty()) {
        Require(request == before, "a refused dump changes nothing");
        return;
      }
      Require(!words.empty() && words.size() <= 2, "ADDR and a mode at most");
      Require(NumberOf(words[0]) == request.address && Within(request.address, addresses),
              "the address given, within the addresses allowed");
      Require(request.range.first <= request.range.last, "registers in order");
      if (!range) Require(request.range == tool::RegisterRange{}, "all 256 without -r");
      return;
    }
  }
}

void Fault(fuzz::Input& in) {
  const bool cts = (in.Byte() & 1) != 0;
  const std::string_view value = in.Text();
  if (cts) {
    tolvik::sim::CtsWire wire = tolvik::sim::CtsWire::kSda;
    if (!tool::ParseCtsStuck(value, wire).empty()) {
      Require(wire == tolvik::sim::CtsWire::kSda, "a refused --cts-stuck changes nothing");
      return;
    }
    Require(wire == (value == "off" ? tolvik::sim::CtsWire::kAlwaysOff
                                    : tolvik::sim::CtsWire::kAlwaysOn) &&
                (value == "off" || value == "on"),
            "off or on, as written");
    return;
  }
  long clocks = 0;
  if (!tool::ParseSdaHeld(value, clocks).empty()) {
    Require(clocks == 0, "a refused --sda-held changes nothing");
    return;
  }
  if (value == "forever") {
    Require(clocks == tolvik::sim::SdaHolder::kForever, "for ever");
    return;
  }
  Require(clocks >= 1 && clocks <= tool::kMaxHeldClocks &&
              static_cast<uint64_t>(clocks) == NumberOf(value),
          "a count from 1, as written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  // Enough operations for any mix worth finding, few enough to keep each input quick.
  for (int step = 0; step < 64 && !in.empty(); ++step) {
    switch (in.Byte() % 5) {
      case 0:
        Transfer(in);
        break;
      case 1:
        Number(in);
        break;
      case 2:
        Devices(in);
        break;
      case 3:
        Command(in);
        break;
      default:
        Fault(in);
        break;
    }
  }
  return 0;
}
