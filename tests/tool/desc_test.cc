// The transfer command's descriptions and data, read into messages: the examples people know,
// each suffix, the address carried on, and each way a description or its data can be wrong.
#include "tool/desc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tool_test {
namespace {

using tool::Message;

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const size_t space = line.find(' ');
    if (space != 0) words.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return words;
}

// A read has room for the bytes it reads, a write holds its bytes.
Message Read(uint8_t address, size_t length) { return Message::Read(address, length); }
Message Write(uint8_t address, std::vector<uint8_t> data) {
  return Message::Write(address, std::move(data));
}

std::vector<uint8_t> Counting(uint8_t from, size_t count, int step) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(from + step * int(i)));
  return bytes;
}

TEST(ToolTransfer, ReadsDescriptionsAndTheirData) {
  struct Case {
    const char* args;
    bool all;
    std::vector<Message> messages;
  };
  const Case cases[] = {
      // The two examples of the transfer's manual.
      {"w1@0x50 0x64 r8", false, {Write(0x50, {0x64}), Read(0x50, 8)}},
      {"w17@0x50 0x42 0xff-",
       false,
       {Write(0x50,
              [] {
                std::vector<uint8_t> b = {0x42};
                for (int v = 0xFF; v >= 0xF0; --v) b.push_back(static_cast<uint8_t>(v));
                return b;
              }())}},
      {"w4@0x20 0x10=", false, {Write(0x20, {0x10, 0x10, 0x10, 0x10})}},
      {"w3@0x20 0xfe+", false, {Write(0x20, {0xFE, 0xFF, 0x00})}},
      {"w3@0x20 0x01-", false, {Write(0x20, {0x01, 0x00, 0xFF})}},
      {"w3@0x20 0p", false, {Write(0x20, {0x00, 0x50, 0xB0})}},
      {"w3@0x50 1 2=", false, {Write(0x50, {0x01, 0x02, 0x02})}},
      {"w2@0x50 7 9+", false, {Write(0x50, {0x07, 0x09})}},  // a suffix on the last byte alone
      {"w1@0x50 5p", false, {Write(0x50, {0x05})}},
      {"w2@80 010 10", false, {Write(0x50, {0x08, 0x0A})}},
      {"r0x10@0x50", false, {Read(0x50, 16)}},
      {"w0@0x50", false, {Write(0x50, {})}},
      {"w0@0x50 r1", false, {Write(0x50, {}), Read(0x50, 1)}},
      // The address carries on until a message names another.
      {"r1@0x48 r2", false, {Read(0x48, 1), Read(0x48, 2)}},
      {"w1@0x48 0x44 r5 w1@0x20 0x55 r1",
       false,
       {Write(0x48, {0x44}), Read(0x48, 5), Write(0x20, {0x55}), Read(0x20, 1)}},
      {"r1@0x00 r1@0x7f", true, {Read(0x00, 1), Read(0x7F, 1)}},
      {"w8192@0x50 0=", false, {Write(0x50, std::vector<uint8_t>(8192, 0))}},
      {"r8192@0x50", false, {Read(0x50, 8192)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::vector<std::string_view> words = Words(c.args);
    std::vector<Message> messages;
    ASSERT_EQ(tool::ParseTransfer(words, c.all, messages), "");
    EXPECT_EQ(messages, c.messages);
  }
}

TEST(ToolTransfer, CountingSuffixesWrapWithinAByte) {
  struct Case {
    const char* args;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {"w256@0x50 0x80+", Counting(0x80, 256, 1)},
      {"w300@0x50 0x10-", Counting(0x10, 300, -1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::vector<Message> messages;
    ASSERT_EQ(tool::ParseTransfer(Words(c.args), false, messages), "");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].data, c.data);
  }
}

// 0p starts 0x00 0x50 0xb0 as the manual shows; each seed starts where it says and steps as
// NextPseudoRandom does, and the sequence visits every byte before it repeats.
TEST(ToolTransfer, PseudoRandomSequenceRunsThroughEveryByte) {
  uint8_t value = 0;
  std::set<uint8_t> seen;
  for (int i = 0; i < 256; ++i) {
    seen.insert(value);
    value = tool::NextPseudoRandom(value);
  }
  EXPECT_EQ(seen.size(), 256u);
  EXPECT_EQ(value, 0x00);

  for (const char* seed : {"0x00", "0x37", "0xff"}) {
    SCOPED_TRACE(seed);
    std::vector<Message> messages;
    const std::string args = std::string("w256@0x50 ") + seed + "p";
    ASSERT_EQ(tool::ParseTransfer(Words(args), false, messages), "");
    const std::vector<uint8_t>& data = messages.at(0).data;
    ASSERT_EQ(data.size(), 256u);
    EXPECT_EQ(data[0], std::stoi(seed, nullptr, 16));
    for (size_t i = 1; i < data.size(); ++i)
      EXPECT_EQ(data[i], tool::NextPseudoRandom(data[i - 1]));
    EXPECT_EQ(std::set<uint8_t>(data.begin(), data.end()).size(), 256u);
  }
}

TEST(ToolTransfer, RefusesWhatIsWrongAndKeepsWhatItHad) {
  struct Case {
    const char* args;
    bool all;
    const char* error;
  };
  const Case cases[] = {
      {"", false,
       "no message given: write at least one as {r|w}LENGTH[@ADDR], such as w1@0x50 or r8"},
      {"x1@0x50", false,
       "'x1@0x50' is not a message description: write {r|w}LENGTH[@ADDR], such as w1@0x50 or r8"},
      {"R1@0x50", false,
       "'R1@0x50' is not a message description: write {r|w}LENGTH[@ADDR], such as w1@0x50 or r8"},
      {"0x50 r1", false,
       "'0x50' is not a message description: write {r|w}LENGTH[@ADDR], such as w1@0x50 or r8"},
      {"r1", false,
       "message 1 (r1) has no address and no message before it to take one from; write it as "
       "r1@ADDR"},
      {"r0@0x50", false, "message 1 (r0@0x50): a read takes at least 1 byte"},
      {"r1@0x50 r0", false, "message 2 (r0): a read takes at least 1 byte"},
      {"r8193@0x50", false,
       "message 1 (r8193@0x50): length '8193' is more than 8192, the most one message takes"},
      {"w65536@0x50", false,
       "message 1 (w65536@0x50): length '65536' is more than 8192, the most one message takes"},
      {"r?@0x50", false,
       "message 1 (r?@0x50): a length of '?' (the chip's own count) is not supported; give the "
       "number of bytes"},
      {"r@0x50", false,
       "message 1 (r@0x50): length '' is not a number (write it in decimal, 0x hex or 0 octal)"},
      {"r-1@0x50", false,
       "message 1 (r-1@0x50): length '-1' is not a number (write it in decimal, 0x hex or 0 "
       "octal)"},
      {"r1@0x80", false,
       "message 1 (r1@0x80): chip address '0x80' is out of range 0x08 to 0x77 (-a allows 0x00 to "
       "0x7f)"},
      {"r1@0x50 r1@0x07", false,
       "message 2 (r1@0x07): chip address '0x07' is out of range 0x08 to 0x77 (-a allows 0x00 to "
       "0x7f)"},
      {"r1@0x80", true, "message 1 (r1@0x80): chip address '0x80' is out of range 0x00 to 0x7f"},
      {"r1@", false,
       "message 1 (r1@): chip address '' is not a number (write it in decimal, 0x hex or 0 octal)"},
      {"r1@0x50@0x51", false,
       "message 1 (r1@0x50@0x51): chip address '0x50@0x51' is not a number (write it in "
       "decimal, 0x hex or 0 octal)"},
      // Too few data values, at the end or before the next description.
      {"w2@0x50", false, "message 1 (w2@0x50) writes 2 bytes, but no data follows"},
      {"w2@0x50 0x01", false, "message 1 (w2@0x50) writes 2 bytes, but only 1 data value follows"},
      {"w3@0x50 0x01 0x02 r1", false,
       "message 1 (w3@0x50) writes 3 bytes, but only 2 data values follow"},
      {"r1@0x50 w1", false, "message 2 (w1) writes 1 byte, but no data follows"},
      // Too many.
      {"w1@0x50 0x01 0x02", false,
       "message 1 (w1@0x50) writes 1 byte, but more data follows: '0x02'"},
      {"w2@0x50 0x01= 0x02", false,
       "message 1 (w2@0x50) writes 2 bytes, but more data follows: '0x02'"},
      {"w1@0x50 0x01 0x02=", false,
       "message 1 (w1@0x50) writes 1 byte, but more data follows: '0x02='"},
      {"w0@0x50 0x00", false, "message 1 (w0@0x50) writes 0 bytes, but more data follows: '0x00'"},
      {"r1@0x50 0x02", false,
       "message 1 (r1@0x50) is a read and takes no data, but more data follows: '0x02'"},
      // Values that are not bytes.
      {"w1@0x50 0x100", false,
       "message 1 (w1@0x50): data byte 1 '0x100' is out of range 0x00 to 0xff"},
      {"w2@0x50 1 256=", false,
       "message 1 (w2@0x50): data byte 2 '256' is out of range 0x00 to 0xff"},
      {"w1@0x50 -1", false,
       "message 1 (w1@0x50): data byte 1 '-1' is not a number (write it in decimal, 0x hex or 0 "
       "octal)"},
      {"w1@0x50 =", false,
       "message 1 (w1@0x50): data byte 1 '=' is not a number (write it in decimal, 0x hex or 0 "
       "octal)"},
      {"w2@0x50 0x01=+", false,
       "message 1 (w2@0x50): data byte 1 '0x01=' is not a number (write it in decimal, 0x hex or "
       "0 octal)"},
      {"w2@0x50 1 x", false,
       "message 1 (w2@0x50): data byte 2 'x' is not a number (write it in decimal, 0x hex or 0 "
       "octal)"},
      {"w1@0x50 0x01 foo", false,
       "'foo' is not a message description: write {r|w}LENGTH[@ADDR], such as w1@0x50 or r8"},
  };
  const std::vector<Message> before = {Read(0x33, 3)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::vector<Message> messages = before;
    EXPECT_EQ(tool::ParseTransfer(Words(c.args), c.all, messages), c.error);
    EXPECT_EQ(messages, before);
  }
}

TEST(ToolTransfer, TakesAtMostFortyTwoMessages) {
  std::string args = "r1@0x50";
  for (int i = 1; i < 42; ++i) args += " r1";
  std::vector<Message> messages;
  ASSERT_EQ(tool::ParseTransfer(Words(args), false, messages), "");
  EXPECT_EQ(messages, std::vector<Message>(42, Read(0x50, 1)));

  args += " w1 0x00";
  EXPECT_EQ(tool::ParseTransfer(Words(args), false, messages),
            "a transfer takes at most 42 messages; 'w1' would be message 43");
  EXPECT_EQ(messages.size(), 42u);
}

}  // namespace
}  // namespace tool_test
