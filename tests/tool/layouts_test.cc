// What the commands print, against grids written out by hand in the layout the Linux I2C tools'
// users and their scripts read.
#include "tool/layouts.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tool_test {
namespace {

std::bitset<128> Answering(std::initializer_list<unsigned> addresses) {
  std::bitset<128> answered;
  for (const unsigned address : addresses) answered.set(address);
  return answered;
}

TEST(ToolFormats, DetectGridShowsEachAddressProbed) {
  struct Case {
    const char* what;
    std::bitset<128> answered;
    tool::AddressRange probed;
    std::string grid;
  };
  const Case cases[] = {
      {"the board as it comes, the regular addresses", Answering({0x20, 0x48}),
       tool::kRegularAddresses,
       "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
       "00:                         -- -- -- -- -- -- -- -- \n"
       "10: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
       "20: 20 -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
       "30: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
       "40: -- -- -- -- -- -- -- -- 48 -- -- -- -- -- -- -- \n"
       "50: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
       "60: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
       "70: -- -- -- -- -- -- -- --                         \n"},
      {"FIRST and LAST narrow it; an answer outside them is not shown",
       Answering({0x08, 0x1f, 0x2d, 0x3a}),
       {0x1f, 0x2d},
       "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
       "00:                                                 \n"
       "10:                                              1f \n"
       "20: -- -- -- -- -- -- -- -- -- -- -- -- -- 2d       \n"
       "30:                                                 \n"
       "40:                                                 \n"
       "50:                                                 \n"
       "60:                                                 \n"
       "70:                                                 \n"},
      {"-a: every address, both ends answering", Answering({0x00, 0x7f}), tool::kAllAddresses,
       "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
       "00: 00 -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
       "10: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
       "20: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
       "30: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
       "40: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
       "50: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
       "60: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
       "70: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- 7f \n"},
      {"one address",
       Answering({0x50}),
       {0x50, 0x50},
       "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
       "00:                                                 \n"
       "10:                                                 \n"
       "20:                                                 \n"
       "30:                                                 \n"
       "40:                                                 \n"
       "50: 50                                              \n"
       "60:                                                 \n"
       "70:                                                 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tool::DetectGrid(c.answered, c.probed), c.grid);
  }
}

// Registers holding their own numbers, but for a few failed reads.
tool::ByteCells OwnNumbers(std::initializer_list<unsigned> failed) {
  tool::ByteCells cells;
  for (unsigned reg = 0; reg < 256; ++reg) cells[reg] = static_cast<uint8_t>(reg);
  for (const unsigned reg : failed) cells[reg].reset();
  return cells;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the last line ends in a newline";
  return lines;
}

TEST(ToolFormats, ByteDumpShowsHexAndCharacters) {
  const std::vector<std::string> lines = Lines(tool::ByteDumpGrid(OwnNumbers({0x07, 0x41, 0xff})));
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[0], "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef");
  struct Row {
    size_t line;
    const char* text;
  };
  const Row rows[] = {
      {1, "00: 00 01 02 03 04 05 06 XX 08 09 0a 0b 0c 0d 0e 0f    .??????X????????"},
      {3, "20: 20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d 2e 2f     !\"#$%&'()*+,-./"},
      {5, "40: 40 XX 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f    @XBCDEFGHIJKLMNO"},
      {8, "70: 70 71 72 73 74 75 76 77 78 79 7a 7b 7c 7d 7e 7f    pqrstuvwxyz{|}~?"},
      {9, "80: 80 81 82 83 84 85 86 87 88 89 8a 8b 8c 8d 8e 8f    ????????????????"},
      {16, "f0: f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe XX    ???????????????X"},
  };
  for (const Row& row : rows) EXPECT_EQ(lines[row.line], row.text);
  for (size_t i = 1; i < lines.size(); ++i) {
    char start[24];
    std::snprintf(start, sizeof start, "%02zx: ", (i - 1) * 16);
    EXPECT_EQ(lines[i].substr(0, 4), start) << "row " << i;
    EXPECT_EQ(lines[i].size(), 4u + 16 * 3 + 3 + 16) << "row " << i;
  }
}

TEST(ToolFormats, ByteDumpRangeShowsOnlyItsRows) {
  struct Case {
    tool::RegisterRange shown;
    std::string grid;
  };
  const char* header = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n";
  const Case cases[] = {
      {{0x00, 0x0f},
       std::string(header) +
           "00: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f    .???????????????\n"},
      {{0x2e, 0x31},
       std::string(header) +
           "20:                                           2e 2f                  ./\n"
           "30: 30 31                                              01              \n"},
      {{0x45, 0x45},
       std::string(header) +
           "40:                XX                                       X          \n"},
  };
  const tool::ByteCells cells = OwnNumbers({0x45});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.shown.first) + "-" + std::to_string(c.shown.last));
    EXPECT_EQ(tool::ByteDumpGrid(cells, c.shown), c.grid);
  }
}

TEST(ToolFormats, WordDumpShowsFourDigitsARegister) {
  tool::WordCells cells;
  for (unsigned reg = 0; reg < 256; ++reg)
    cells[reg] = static_cast<uint16_t>(reg << 8 | (reg ^ 0xFF));
  cells[0x0a].reset();
  const std::string full = tool::WordDumpGrid(cells);
  const std::vector<std::string> lines = Lines(full);
  ASSERT_EQ(lines.size(), 33u);
  EXPECT_EQ(lines[0], "     0,8  1,9  2,a  3,b  4,c  5,d  6,e  7,f");
  EXPECT_EQ(lines[1], "00: 00ff 01fe 02fd 03fc 04fb 05fa 06f9 07f8 ");
  EXPECT_EQ(lines[2], "08: 08f7 09f6 XXXX 0bf4 0cf3 0df2 0ef1 0ff0 ");
  EXPECT_EQ(lines[32], "f8: f807 f906 fa05 fb04 fc03 fd02 fe01 ff00 ");

  EXPECT_EQ(tool::WordDumpGrid(cells, {0x0a, 0x11}),
            "     0,8  1,9  2,a  3,b  4,c  5,d  6,e  7,f\n"
            "08:           XXXX 0bf4 0cf3 0df2 0ef1 0ff0 \n"
            "10: 10ef 11ee                               \n");
}

TEST(ToolFormats, GetAndTransferResults) {
  EXPECT_EQ(tool::ByteResult(0x00), "0x00\n");
  EXPECT_EQ(tool::ByteResult(0x55), "0x55\n");
  EXPECT_EQ(tool::ByteResult(0xAB), "0xab\n");
  EXPECT_EQ(tool::WordResult(0x0000), "0x0000\n");
  EXPECT_EQ(tool::WordResult(0x1234), "0x1234\n");
  EXPECT_EQ(tool::WordResult(0xBEEF), "0xbeef\n");
  EXPECT_EQ(tool::WordResult(0x00FF), "0x00ff\n");

  const std::vector<uint8_t> one = {0x07};
  const std::vector<uint8_t> five = {0x80, 0x00, 0x7f, 0xff, 0x0a};
  EXPECT_EQ(tool::ReadResult(one), "0x07\n");
  EXPECT_EQ(tool::ReadResult(five), "0x80 0x00 0x7f 0xff 0x0a\n");
}

}  // namespace
}  // namespace tool_test
