// The transfer command's descriptions and data, read into messages as i2ctransfer reads them:
// the examples people know, each suffix, the address carried on, and each way a description or
// its data can be wrong.
#include "tool/desc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/tool/lines.h"

namespace tool_test {
namespace {

using tool::Message;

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
      // What the bus refuses as the kernel does is for the bus to refuse.
      {"r9000@0x50", false, {Read(0x50, 9000)}},
      {"r0@0x50", false, {Read(0x50, 0)}},
      // A suffix is its first character; what follows it counts for nothing.
      {"w3@0x50 1+x", false, {Write(0x50, {0x01, 0x02, 0x03})}},
      // r?: one byte, the count of those to come, which the read extends by it.
      {"r?@0x50", false, {Message{0x50, tolvik::kRead | tolvik::kReceiveLength, {1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::vector<std::string> words = Words(c.args);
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

// Each refusal as i2ctransfer words it, naming the word at fault where it names one; a refused
// transfer leaves the messages as they were.
TEST(ToolTransfer, RefusesWhatIsWrongAsI2ctransferSaysIt) {
  struct Case {
    const char* args;
    std::string error;
  };
  const auto faulty = [](const std::string& error, const std::string& word) {
    return "Error: " + error + "\nError: faulty argument is '" + word + "'\n";
  };
  const Case cases[] = {
      {"", "Error: Incomplete message\n"},
      {"x1@0x50", faulty("Invalid direction", "x1@0x50")},
      // Data after a message that is whole is read as the next description.
      {"r1@0x50 0x10", faulty("Invalid direction", "0x10")},
      {"w1@0x50 1 2", faulty("Invalid direction", "2")},
      {"w?@0x50", faulty("variable length not allowed with write", "w?@0x50")},
      {"r@0x50", faulty("Length invalid", "r@0x50")},
      {"r65536@0x50", faulty("Length invalid", "r65536@0x50")},
      {"r1#0x50", faulty("Unknown separator after length", "r1#0x50")},
      {"r1@0x80", faulty("Chip address out of range (0x08-0x77)!", "r1@0x80")},
      {"r1@0x50x", faulty("Chip address is not a number!", "r1@0x50x")},
      {"r1", faulty("No address given", "r1")},
      {"w1@0x50 0x100", faulty("Invalid data byte", "0x100")},
      {"w1@0x50 x", faulty("Invalid data byte", "x")},
      {"w2@0x50 1x", faulty("Invalid data byte suffix", "1x")},
      {"w2@0x50 1", "Error: Incomplete message\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::vector<Message> messages = {Read(0x20, 1)};
    EXPECT_EQ(tool::ParseTransfer(Words(c.args), false, messages), c.error);
    EXPECT_EQ(messages, std::vector<Message>{Read(0x20, 1)});
  }
}

// 42 messages fit the kernel's call; a 43rd is refused before it is made.
TEST(ToolTransfer, TakesAtMostFortyTwoMessages) {
  std::string args = "r1@0x50";
  for (int i = 1; i < 42; ++i) args += " r1";
  std::vector<Message> messages;
  ASSERT_EQ(tool::ParseTransfer(Words(args), false, messages), "");
  EXPECT_EQ(messages.size(), 42u);
  EXPECT_EQ(tool::ParseTransfer(Words(args + " w1 0"), false, messages),
            "Error: Too many messages (max: 42)\n");
  EXPECT_EQ(messages.size(), 42u);
}

}  // namespace
}  // namespace tool_test
