// The words of the tool's command lines read as the Linux I2C tools read theirs: a number is
// what C's strtol makes of the whole word, the bus a port or a served bus's number, and the
// options known by their second character.
#include "tool/numbers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tool_test {
namespace {

TEST(ToolNumbers, AWholeWordAsStrtolReadsIt) {
  const struct {
    const char* word;
    std::optional<long> value;
  } cases[] = {
      {"0", 0},
      {"17", 17},
      {"0x1f", 31},
      {"0X1F", 31},
      {"017", 15},
      {"-1", -1},
      {"+5", 5},
      {" 7", 7},
      {"", 0},
      {"08", std::nullopt},
      {"0x", std::nullopt},
      {"1 ", std::nullopt},
      {"5p", std::nullopt},
      {"b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(tool::WholeNumber(c.word), c.value);
  }
}

TEST(ToolNumbers, TheBusIsAPortOrAServedBusNumber) {
  const struct {
    const char* word;
    bool port;
    uint32_t number;
    std::string error;
  } cases[] = {
      {"0", false, 0, ""},
      {"1", false, 1, ""},
      {"0x10", false, 16, ""},
      {"1048575", false, 1048575, ""},
      {"1048576", false, 0, "Error: I2C bus out of range!\n"},
      {"COM1", true, 0, ""},
      {"com2", true, 0, ""},
      {"/dev/ttyUSB0", true, 0, ""},
      // A word that is neither is a bus name, as i2c-tools take one, and no bus has it.
      {"COM0", false, 0, "Error: I2C bus name doesn't match any bus present!\n"},
      {"ttyUSB0", false, 0, "Error: I2C bus name doesn't match any bus present!\n"},
      {"", false, 0, "Error: I2C bus name doesn't match any bus present!\n"},
      {"1x", false, 0, "Error: I2C bus name doesn't match any bus present!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    std::string error;
    const std::optional<tool::BusWord> bus = tool::ReadBusWord(c.word, error);
    EXPECT_EQ(error, c.error);
    ASSERT_EQ(bus.has_value(), c.error.empty());
    if (!bus) continue;
    EXPECT_EQ(bus->port, c.port);
    EXPECT_EQ(bus->port ? bus->name : "", c.port ? c.word : "");
    EXPECT_EQ(bus->number, c.number);
  }
}

TEST(ToolNumbers, ChipAddressesWithinTheirRange) {
  const struct {
    const char* word;
    bool all;
    std::optional<uint8_t> address;
    const char* error;
  } cases[] = {
      {"0x08", false, 0x08, ""},
      {"0x77", false, 0x77, ""},
      {"80", false, 0x50, ""},
      {"0x07", false, std::nullopt, "Error: Chip address out of range (0x08-0x77)!\n"},
      {"0x78", false, std::nullopt, "Error: Chip address out of range (0x08-0x77)!\n"},
      {"0x00", true, 0x00, ""},
      {"0x7f", true, 0x7F, ""},
      {"0x80", true, std::nullopt, "Error: Chip address out of range (0x00-0x7f)!\n"},
      {"-1", true, std::nullopt, "Error: Chip address out of range (0x00-0x7f)!\n"},
      {"0x5g", false, std::nullopt, "Error: Chip address is not a number!\n"},
      {"", false, std::nullopt, "Error: Chip address is not a number!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    std::string error;
    EXPECT_EQ(tool::ReadChipAddress(c.word, c.all, error), c.address);
    EXPECT_EQ(error, c.error);
  }
}

TEST(ToolNumbers, OptionsAreKnownByTheirSecondCharacterUpToTheFirstOtherWord) {
  const std::vector<std::string> words = {"-ya", "-m", "-5", "-", "COM1", "-y"};
  tool::Options options(words);
  EXPECT_EQ(options.Next(), 'y');
  EXPECT_EQ(options.word(), "-ya");
  EXPECT_EQ(options.Next(), 'm');
  EXPECT_EQ(options.Value(), "-5") << "a value may start with '-'";
  EXPECT_EQ(options.Next(), '\0');
  EXPECT_EQ(options.Next(), std::nullopt);
  EXPECT_EQ(options.rest().size(), 2u);
  EXPECT_EQ(options.rest().front(), "COM1");
  const std::vector<std::string> last = {"-r"};
  tool::Options short_of_value(last);
  EXPECT_EQ(short_of_value.Next(), 'r');
  EXPECT_EQ(short_of_value.Value(), std::nullopt);
  EXPECT_TRUE(short_of_value.rest().empty());
}

}  // namespace
}  // namespace tool_test
