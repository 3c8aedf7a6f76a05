// The numbers of the bus tool's arguments: what strtol with base 0 reads as a whole word, and
// the ranges of addresses, registers, bytes and words.
#include "tool/numbers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tool_test {
namespace {

constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();

TEST(ToolNumbers, ReadsDecimalHexAndOctalWords) {
  struct Case {
    const char* word;
    std::optional<uint64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"00", 0},
      {"7", 7},
      {"10", 10},
      {"010", 8},
      {"0777", 511},
      {"0x10", 16},
      {"0X1f", 31},
      {"0xFF", 255},
      {"0x0050", 0x50},
      {"255", 255},
      {"18446744073709551615", kMax64},
      {"18446744073709551616", kMax64},  // beyond 64 bits: too large, still a number
      {"0x10000000000000000", kMax64},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"0X", std::nullopt},
      {"08", std::nullopt},
      {"0779", std::nullopt},
      {"0x1g", std::nullopt},
      {"1a", std::nullopt},
      {"abc", std::nullopt},
      {"x10", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {"0x-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1\n", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0b1", std::nullopt},
      {"99999999999999999999x", std::nullopt},  // too large, and then not a number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.word + "'");
    EXPECT_EQ(cli::ReadNumber(c.word), c.value);
  }
}

// Every word of up to four characters from digits, hex letters, x, signs and spaces, held to
// strtoull with base 0: a number exactly when it starts with a digit and strtoull reads it all.
TEST(ToolNumbers, AgreesWithStrtoullOnEveryShortWord) {
  const std::string alphabet = "01789afAFgxX+- ";
  std::string word;
  int checked = 0;
  const auto check = [&] {
    std::optional<uint64_t> expected;
    if (!word.empty() && word[0] >= '0' && word[0] <= '9') {
      errno = 0;
      char* end = nullptr;
      const unsigned long long value = std::strtoull(word.c_str(), &end, 0);
      if (*end == '\0' && errno == 0) expected = value;
    }
    ASSERT_EQ(cli::ReadNumber(word), expected) << "'" << word << "'";
    ++checked;
  };
  for (size_t length = 0; length <= 4; ++length) {
    std::vector<size_t> at(length, 0);
    while (true) {
      word.clear();
      for (const size_t i : at) word += alphabet[i];
      check();
      size_t i = 0;
      while (i < length && ++at[i] == alphabet.size()) at[i++] = 0;
      if (i == length) break;
    }
  }
  EXPECT_GT(checked, 50000);
}

// Each parser with its range: the value on acceptance, the whole refusal otherwise, and the
// output untouched by a refusal.
struct RangeCase {
  const char* word;
  bool all;           // -a, for addresses only
  int value;          // -1: refused
  const char* error;  // the refusal, when refused
};

TEST(ToolNumbers, AddressesWithinTheirRange) {
  const RangeCase cases[] = {
      {"0x08", false, 0x08, ""},
      {"0x77", false, 0x77, ""},
      {"0x50", false, 0x50, ""},
      {"80", false, 0x50, ""},
      {"0120", false, 0x50, ""},
      {"0x07", false, -1,
       "chip address '0x07' is out of range 0x08 to 0x77 (-a allows 0x00 to 0x7f)"},
      {"0x78", false, -1,
       "chip address '0x78' is out of range 0x08 to 0x77 (-a allows 0x00 to 0x7f)"},
      {"0", false, -1, "chip address '0' is out of range 0x08 to 0x77 (-a allows 0x00 to 0x7f)"},
      {"0x00", true, 0x00, ""},
      {"0x7f", true, 0x7F, ""},
      {"0x80", true, -1, "chip address '0x80' is out of range 0x00 to 0x7f"},
      {"0x100000000", true, -1, "chip address '0x100000000' is out of range 0x00 to 0x7f"},
      {"fifty", false, -1,
       "chip address 'fifty' is not a number (write it in decimal, 0x hex or 0 octal)"},
      {"", true, -1, "chip address '' is not a number (write it in decimal, 0x hex or 0 octal)"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(std::string("'") + c.word + (c.all ? "' -a" : "'"));
    uint8_t address = 0xAA;
    EXPECT_EQ(tool::ParseAddress(c.word, c.all, address), c.error);
    EXPECT_EQ(address, c.value < 0 ? 0xAA : c.value);
  }
}

TEST(ToolNumbers, RegistersBytesAndWordsWithinTheirRanges) {
  enum Kind { kRegister, kByte, kWord };
  struct Case {
    Kind kind;
    const char* word;
    long value;  // -1: refused
    const char* error;
  };
  const Case cases[] = {
      {kRegister, "0", 0x00, ""},
      {kRegister, "0xff", 0xFF, ""},
      {kRegister, "0377", 0xFF, ""},
      {kRegister, "0x100", -1, "register '0x100' is out of range 0x00 to 0xff"},
      {kRegister, "256", -1, "register '256' is out of range 0x00 to 0xff"},
      {kRegister, "-1", -1,
       "register '-1' is not a number (write it in decimal, 0x hex or 0 octal)"},
      {kByte, "0x55", 0x55, ""},
      {kByte, "255", 0xFF, ""},
      {kByte, "0x1ff", -1, "value '0x1ff' is out of range 0x00 to 0xff"},
      {kByte, "0x5 ", -1, "value '0x5 ' is not a number (write it in decimal, 0x hex or 0 octal)"},
      {kWord, "0x1234", 0x1234, ""},
      {kWord, "0", 0x0000, ""},
      {kWord, "65535", 0xFFFF, ""},
      {kWord, "0x10000", -1, "value '0x10000' is out of range 0x0000 to 0xffff"},
      {kWord, "0x", -1, "value '0x' is not a number (write it in decimal, 0x hex or 0 octal)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.word + "' as kind " + std::to_string(c.kind));
    const long untouched = c.kind == kWord ? 0xAAAA : 0xAA;
    long got = 0;
    std::string error;
    if (c.kind == kWord) {
      uint16_t value = 0xAAAA;
      error = tool::ParseWord(c.word, value);
      got = value;
    } else {
      uint8_t value = 0xAA;
      error =
          c.kind == kRegister ? tool::ParseRegister(c.word, value) : tool::ParseByte(c.word, value);
      got = value;
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(got, c.value < 0 ? untouched : c.value);
  }
}

TEST(ToolNumbers, DetectRangeIsTwoAddressesInOrder) {
  struct Case {
    const char* first;
    const char* last;
    bool all;
    tool::AddressRange range;  // {0xEE, 0xEE}: refused
    const char* error;
  };
  const Case cases[] = {
      {"0x10", "0x17", false, {0x10, 0x17}, ""},
      {"0x08", "0x77", false, {0x08, 0x77}, ""},
      {"0x30", "0x30", false, {0x30, 0x30}, ""},
      {"0", "127", true, {0x00, 0x7F}, ""},
      {"0x20", "0x1f", false, {0xEE, 0xEE}, "last address 0x1f is below first address 0x20"},
      {"0x03",
       "0x77",
       false,
       {0xEE, 0xEE},
       "first chip address '0x03' is out of range 0x08 to 0x77 (-a allows 0x00 to 0x7f)"},
      {"0x08",
       "0x7f",
       false,
       {0xEE, 0xEE},
       "last chip address '0x7f' is out of range 0x08 to 0x77 (-a allows 0x00 to 0x7f)"},
      {"0x08",
       "last",
       true,
       {0xEE, 0xEE},
       "last chip address 'last' is not a number (write it in decimal, 0x hex or 0 octal)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.last);
    tool::AddressRange range{0xEE, 0xEE};
    EXPECT_EQ(tool::ParseAddressRange(c.first, c.last, c.all, range), c.error);
    EXPECT_EQ(range, c.range);
  }
}

TEST(ToolNumbers, DumpRangeIsFirstDashLast) {
  struct Case {
    const char* word;
    tool::RegisterRange range;  // {0xEE, 0xEE}: refused
    const char* error;
  };
  const Case cases[] = {
      {"0x00-0x3f", {0x00, 0x3F}, ""},
      {"0-255", {0x00, 0xFF}, ""},
      {"0x10-0x10", {0x10, 0x10}, ""},
      {"010-0x20", {0x08, 0x20}, ""},
      {"0x40-0x3f", {0xEE, 0xEE}, "-r: last register 0x3f is below first register 0x40"},
      {"0x40", {0xEE, 0xEE}, "-r: expected FIRST-LAST, such as 0x00-0x3f, got '0x40'"},
      {"0x00-",
       {0xEE, 0xEE},
       "-r: last register '' is not a number (write it in decimal, 0x hex or 0 octal)"},
      {"-0x10",
       {0xEE, 0xEE},
       "-r: first register '' is not a number (write it in decimal, 0x hex or 0 octal)"},
      {"0x00-0x100", {0xEE, 0xEE}, "-r: last register '0x100' is out of range 0x00 to 0xff"},
      {"0x1-0x2-0x3",
       {0xEE, 0xEE},
       "-r: last register '0x2-0x3' is not a number (write it in decimal, 0x hex or 0 octal)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    tool::RegisterRange range{0xEE, 0xEE};
    EXPECT_EQ(tool::ParseRegisterRange(c.word, range), c.error);
    EXPECT_EQ(range, c.range);
  }
}

}  // namespace
}  // namespace tool_test
