// The words of detect, get, set and dump, as people who script an I2C bus write them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/detect.h"
#include "tool/dump.h"
#include "tool/get.h"
#include "tool/set.h"

namespace tool_test {
namespace {

using tool::DetectProbe;
using tool::DumpMode;
using tool::GetMode;
using tool::SetMode;

// Turns a case's C strings into the string_view list the parsers take; each view points at the
// case's own literal.
std::vector<std::string_view> Words(const std::vector<const char*>& words) {
  return std::vector<std::string_view>(words.begin(), words.end());
}

// Puts each word in single quotes after a space, so {"0x20", "0x27"} shows as " '0x20' '0x27'" in
// the trace of a failing case; no words give an empty string.
std::string Shown(const std::vector<const char*>& words) {
  std::string text;
  for (const char* word : words) text += std::string(" '") + word + "'";
  return text;
}

// ParseDetect takes the words after the flags, with -q, -r and -a passed as the three booleans,
// and returns an empty string when it accepts them. With no range it scans 0x08 to 0x77, and -a
// widens that to 0x00 to 0x7F; -q and -r each pick their probe.
TEST(ToolRequests, DetectTakesARangeOrNoneAndOneProbe) {
  struct Case {
    std::vector<const char*> words;
    bool quick, read, all;
    tool::DetectRequest expected;
  };
  // The last case, "3" to "3", is a range of one address that passes only because -a is set, since
  // 3 lies below 0x08.
  const Case cases[] = {
      {{}, false, false, false, {DetectProbe::kDefault, {0x08, 0x77}}},
      {{}, false, false, true, {DetectProbe::kDefault, {0x00, 0x7F}}},
      {{}, true, false, false, {DetectProbe::kQuickWrite, {0x08, 0x77}}},
      {{}, false, true, false, {DetectProbe::kRead, {0x08, 0x77}}},
      {{"0x20", "0x27"}, false, false, false, {DetectProbe::kDefault, {0x20, 0x27}}},
      {{"3", "3"}, false, false, true, {DetectProbe::kDefault, {0x03, 0x03}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.words));
    tool::DetectRequest request;
    EXPECT_EQ(tool::ParseDetect(Words(c.words), c.quick, c.read, c.all, request), "");
    EXPECT_EQ(request, c.expected);
  }
}

TEST(ToolRequests, DetectRefusals) {
  struct Case {
    std::vector<const char*> words;
    bool quick, read, all;
    const char* says;
  };
  // The lone "0x20" appears twice with different fragments, so a single message must hold both
  // "FIRST and LAST together" and "no address at all; got 1 word".
  const Case cases[] = {
      {{}, true, true, false, "-q and -r cannot be given together"},
      {{"0x20"}, false, false, false, "FIRST and LAST together"},
      {{"0x20", "0x21", "0x22"}, false, false, false, "got 3 words"},
      {{"0x20"}, false, false, false, "no address at all; got 1 word"},
      {{"0x30", "0x20"}, false, false, false, "below first address"},
      {{"0x03", "0x10"}, false, false, false, "-a allows"},
      {{"0x10", "0x78"}, false, false, false, "last chip address '0x78' is out of range"},
      {{"0x10", "0x80"}, false, false, true, "out of range 0x00 to 0x7f"},
      {{"x", "0x10"}, false, false, false, "is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.words));
    // The request starts with values no case would produce and must come back unchanged, which
    // shows that a refused parse writes nothing into it.
    tool::DetectRequest request{DetectProbe::kRead, {0x11, 0x12}};
    const std::string error = tool::ParseDetect(Words(c.words), c.quick, c.read, c.all, request);
    // Only a fragment of the message is matched, so each case pins just the part that names its
    // fault.
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(request, (tool::DetectRequest{DetectProbe::kRead, {0x11, 0x12}}));
  }
}

// All 128 addresses are checked. The default probe reads only at 0x30 to 0x37 and 0x50 to 0x5F and
// writes quickly everywhere else. The two forced probes never switch: kQuickWrite never reads and
// kRead always does.
TEST(ToolRequests, DefaultProbeReadsOnlyWhereQuickWritesUpsetChips) {
  for (unsigned a = 0; a < 0x80; ++a) {
    const auto address = static_cast<uint8_t>(a);
    const bool by_read = (a >= 0x30 && a <= 0x37) || (a >= 0x50 && a <= 0x5F);
    EXPECT_EQ(tool::ProbesByRead(DetectProbe::kDefault, address), by_read) << a;
    EXPECT_FALSE(tool::ProbesByRead(DetectProbe::kQuickWrite, address)) << a;
    EXPECT_TRUE(tool::ProbesByRead(DetectProbe::kRead, address)) << a;
  }
}

// A number with 0x is hex, one with a leading 0 is octal and any other is decimal, so "16" is
// 0x10, "0377" is 0xFF and "80" is 0x50. An address alone gives kByte with register 0, and a
// register without a mode gives kByteData. Only -a lets 0x7F through.
TEST(ToolRequests, GetTakesAnAddressARegisterAndAMode) {
  struct Case {
    std::vector<const char*> words;
    bool all;
    tool::GetRequest expected;
  };
  const Case cases[] = {
      {{"0x20"}, false, {0x20, 0, GetMode::kByte}},
      {{"0x50", "0x10"}, false, {0x50, 0x10, GetMode::kByteData}},
      {{"0x50", "16", "b"}, false, {0x50, 0x10, GetMode::kByteData}},
      {{"0x50", "0377", "w"}, false, {0x50, 0xFF, GetMode::kWordData}},
      {{"80", "0", "c"}, false, {0x50, 0x00, GetMode::kWriteRead}},
      {{"0x7f"}, true, {0x7F, 0, GetMode::kByte}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.words));
    tool::GetRequest request;
    EXPECT_EQ(tool::ParseGet(Words(c.words), c.all, request), "");
    EXPECT_EQ(request, c.expected);
  }
}

TEST(ToolRequests, SetTakesAValueAWordOrABlock) {
  struct Case {
    std::vector<const char*> words;
    tool::SetRequest expected;
  };
  // Two words alone give kRegisterOnly with no data, and a value without a mode is a byte. A word
  // is stored low byte first: 0x1234 becomes {0x34, 0x12} and 1 becomes {0x01, 0x00}.
  const Case cases[] = {
      {{"0x20", "0x55"}, {0x20, 0x55, SetMode::kRegisterOnly, {}}},
      {{"0x50", "0x10", "0xab"}, {0x50, 0x10, SetMode::kByte, {0xAB}}},
      {{"0x50", "0x10", "0xab", "b"}, {0x50, 0x10, SetMode::kByte, {0xAB}}},
      {{"0x50", "0x10", "0x1234", "w"}, {0x50, 0x10, SetMode::kWord, {0x34, 0x12}}},
      {{"0x50", "0x10", "1", "w"}, {0x50, 0x10, SetMode::kWord, {0x01, 0x00}}},
      {{"0x50", "0", "1", "2", "3", "i"}, {0x50, 0x00, SetMode::kBlock, {1, 2, 3}}},
      {{"0x50", "0", "9", "i"}, {0x50, 0x00, SetMode::kBlock, {9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.words));
    tool::SetRequest request;
    EXPECT_EQ(tool::ParseSet(Words(c.words), false, request), "");
    EXPECT_EQ(request, c.expected);
  }
  // Thirty-two values, the most a block takes, are all kept; the refusals test shows that 33 are
  // turned down.
  std::vector<const char*> block = {"0x50", "0"};
  for (int i = 0; i < 32; ++i) block.push_back("0xee");
  block.push_back("i");
  tool::SetRequest request;
  EXPECT_EQ(tool::ParseSet(Words(block), false, request), "");
  EXPECT_EQ(request.data, std::vector<uint8_t>(32, 0xEE));
}

// With no range the dump covers 0x00 to 0xFF. The range text is FIRST-LAST, so "0-0" is the single
// register 0. The first case spells out the trailing false that the others leave to its default,
// and both forms must compare equal.
TEST(ToolRequests, DumpTakesAModeAndARange) {
  struct Case {
    std::vector<const char*> words;
    std::optional<std::string_view> range;
    tool::DumpRequest expected;
  };
  const Case cases[] = {
      {{"0x50"}, std::nullopt, {0x50, DumpMode::kByteData, {0x00, 0xFF}, false}},
      {{"0x50", "b"}, std::nullopt, {0x50, DumpMode::kByteData, {0x00, 0xFF}}},
      {{"0x50", "w"}, "0x10-0x1f", {0x50, DumpMode::kWordData, {0x10, 0x1F}}},
      {{"0x50", "c"}, "0-0", {0x50, DumpMode::kConsecutive, {0x00, 0x00}}},
      {{"0x50", "i"}, std::nullopt, {0x50, DumpMode::kBlock, {0x00, 0xFF}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.words));
    tool::DumpRequest request;
    EXPECT_EQ(tool::ParseDump(Words(c.words), c.range, false, request), "");
    EXPECT_EQ(request, c.expected);
  }
}

// As i2cdump, a dump given no mode says before anything else that it reads byte data.
TEST(ToolRequests, ADumpWithoutAModeSaysItReadsByteData) {
  // Only a dump with no mode word carries the notice; an explicit b reads the same way but gives
  // an empty notice.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"0x50"}, "No size specified (using byte-data access)\n"},
      {{"0x50", "b"}, ""},
      {{"0x50", "w"}, ""},
  };
  for (const auto& [words, notice] : cases) {
    tool::CommandWords given;
    given.words = words;
    // The words go through the command's own row, as the tool reads them, so the notice comes from
    // the built command and not from ParseDump.
    tool::ReadCommand read = tool::DumpRow().read(given);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<tool::Command>>(read));
    EXPECT_EQ(std::get<std::unique_ptr<tool::Command>>(read)->Notice(), notice) << words.size();
  }
}

// What is wrong, named in words a person can act on; the request stays as it was.
TEST(ToolRequests, GetSetAndDumpRefusals) {
  enum Command { kGet, kSet, kDump };
  struct Case {
    Command command;
    std::vector<const char*> words;
    const char* says;
  };
  const Case cases[] = {
      {kGet, {}, "get needs the chip's address"},
      {kGet, {"0x50", "0x10", "b", "x"}, "'x' is one word too many"},
      {kGet, {"0x80"}, "chip address '0x80' is out of range 0x08 to 0x77 (-a allows"},
      {kGet, {"0x05"}, "(-a allows 0x00 to 0x7f)"},
      {kGet, {"0x50", "0x100"}, "register '0x100' is out of range 0x00 to 0xff"},
      {kGet, {"0x50", "b"}, "a mode needs the register before it"},
      {kGet, {"0x20", "-1"}, "register '-1' is not a number"},
      {kGet, {"0x50", "0x10", "i"}, "unknown mode 'i'; get takes b, w or c"},
      {kGet, {"0x50", "0x10", "bp"}, "packet error checking"},
      {kGet, {"fifty"}, "chip address 'fifty' is not a number"},
      {kSet, {}, "set needs the chip's address and a register"},
      {kSet, {"0x50"}, "set needs the chip's address and a register"},
      {kSet, {"0x50", "w"}, "a mode needs the register before it"},
      {kSet, {"0x50", "+1", "2"}, "register '+1' is not a number"},
      {kSet, {"0x50", "0x10", "0x100"}, "value '0x100' is out of range 0x00 to 0xff"},
      {kSet, {"0x50", "0x10", "0x10000", "w"}, "value '0x10000' is out of range 0x0000 to 0xffff"},
      {kSet, {"0x50", "0x10", "b"}, "mode b writes a VALUE"},
      {kSet, {"0x50", "0x10", "1", "2"}, "2 values are a block; give mode i"},
      {kSet, {"0x50", "0x10", "1", "2", "w"}, "mode w writes one VALUE"},
      {kSet, {"0x50", "0x10", "w"}, "mode w writes one VALUE"},
      {kSet, {"0x50", "0x10", "i"}, "mode i writes 1 to 32 values; got 0"},
      {kSet, {"0x50", "0x10", "1", "s"}, "unknown mode 's'; set takes b, w or i"},
      {kSet, {"0x50", "0x10", "1", "wp"}, "packet error checking"},
      {kSet, {"0x50", "0x10", "b", "1"}, "'b' is not a value; a mode comes last"},
      {kSet, {"0x50", "0x10", "0x1g", "i"}, "value '0x1g' is not a number"},
      {kDump, {}, "dump needs the chip's address"},
      {kDump, {"0x50", "b", "0x10"}, "'0x10' is one word too many"},
      {kDump, {"0x50", "s"}, "unknown mode 's'; dump takes b, w, c or i"},
      {kDump, {"0x78"}, "out of range 0x08 to 0x77"},
  };
  // Each refusal runs through the parser of its own command, and each request starts from values
  // no case yields.
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.words));
    std::string error;
    if (c.command == kGet) {
      tool::GetRequest request{0x11, 0x22, GetMode::kWordData};
      error = tool::ParseGet(Words(c.words), false, request);
      // A refused parse leaves all three fields as they were, the mode included.
      EXPECT_EQ(request, (tool::GetRequest{0x11, 0x22, GetMode::kWordData}));
    } else if (c.command == kSet) {
      tool::SetRequest request{0x11, 0x22, SetMode::kWord, {1, 2}};
      error = tool::ParseSet(Words(c.words), false, request);
      EXPECT_EQ(request, (tool::SetRequest{0x11, 0x22, SetMode::kWord, {1, 2}}));
    } else {
      tool::DumpRequest request{0x11, DumpMode::kBlock, {1, 2}};
      error = tool::ParseDump(Words(c.words), std::nullopt, false, request);
      EXPECT_EQ(request, (tool::DumpRequest{0x11, DumpMode::kBlock, {1, 2}}));
    }
    // Each message must hold its fragment and must contain neither "Error" nor a line break, so it
    // stays a bare one-line reason.
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find("Error"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  // Thirty-three values is one more than a block takes, and the message gives the count it got.
  std::vector<const char*> block = {"0x50", "0"};
  for (int i = 0; i < 33; ++i) block.push_back("1");
  block.push_back("i");
  tool::SetRequest request;
  EXPECT_NE(tool::ParseSet(Words(block), false, request).find("1 to 32 values; got 33"),
            std::string::npos);
  // A -r range whose last register is below its first is refused, and the message names "dump -r"
  // as its source.
  tool::DumpRequest dump;
  EXPECT_NE(tool::ParseDump(Words({"0x50"}), "0x20-0x10", false, dump).find("dump -r: last"),
            std::string::npos);
}

}  // namespace
}  // namespace tool_test
