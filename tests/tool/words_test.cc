// What each command's words alone settle, before any bus is opened: refusals worded as the
// Linux I2C tools word them, with their usage where they print it and their exit code, and -V.
// Every case here is one those tools refuse too; what each mode does is commands_test's.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tests/tool/lines.h"
#include "tool/command.h"

namespace tool_test {
namespace {

tool::ReadCommand Read(const std::string& line) {
  const std::vector<std::string> words = Words(line);
  return RowOf(words.front()).read(std::span(words).subspan(1));
}

TEST(ToolWords, RefusalsAreWordedAsTheLinuxToolsWordThem) {
  struct Case {
    const char* line;
    std::string err;  // before the usage, if any
    bool usage;
  };
  const Case cases[] = {
      {"get -x COM1 0x50", "Error: Unsupported option \"-x\"!\n", true},
      {"get -y COM1", "", true},
      // A line written for the tool before it took a bus: never read as another chip.
      {"get -y 0x50", "", true},
      {"get -y COM1 0x50 0x100", "Error: Data address invalid!\n", true},
      {"get -y COM1 0x50 0 x", "Error: Invalid mode!\n", true},
      {"get -y COM1 0x50 0 ip", "Error: PEC not supported for I2C block data!\n", true},
      {"get -y COM1 0x50 0 b 4", "Error: Length only valid for I2C block data!\n", true},
      {"get -y COM1 0x50 0 i 33", "Error: Length invalid!\n", true},
      {"get -y COM0 0x50", "Error: I2C bus name doesn't match any bus present!\n", true},
      {"set -y COM1 0x50", "", true},
      {"set -y COM1 0x50 0x10 0x100", "Error: Data value out of range!\n", true},
      {"set -y COM1 0x50 0x10 1 2 b", "Error: Too many arguments!\n", true},
      {"set -y COM1 0x50 0x10 1 bb", "Error: Invalid mode 'bb'!\n", true},
      {"set -y COM1 0x50 0x10 1 2 ip", "Error: PEC not supported for I2C block writes!\n", true},
      {"set -y -m 0x0f COM1 0x50 0x10 1 2 s", "Error: Mask not supported for block writes!\n",
       true},
      {"set -y -m 0 COM1 0x50 0x10 1", "Error: Data value mask invalid!\n", true},
      {"dump -y", "Error: No i2c-bus specified!\n", true},
      {"dump -y COM1", "Error: No address specified!\n", true},
      {"dump -y COM1 0x50 x", "Error: Invalid mode!\n", true},
      // Said as the words are read, before what is wrong further on.
      {"dump -y COM1 0x50 b 16", "Error: bank out of range!\n", true},
      {"dump -y COM1 0x50 i 1", "Error: Invalid bank number!\n", true},
      {"dump -y -r 0x10 COM1 0x50",
       "No size specified (using byte-data access)\n"
       "Error: Invalid range parameter!\n",
       false},
      {"dump -y -r 0x11-0x20 COM1 0x50 W",
       "Error: Range parameter not compatible with selected mode!\n", false},
      {"detect -q -r COM1", "Error: Different modes specified!\n", false},
      {"detect -y", "Error: No i2c-bus specified!\n", true},
      {"detect -y COM1 0x07 0x10", "Error: FIRST argument out of range (0x08-0x77)!\n", true},
      {"detect -y COM1 0x10 0x0f", "Error: LAST argument out of range (0x10-0x77)!\n", true},
      {"detect -y COM1 0x10", "", true},
      {"transfer -y", "", true},
      {"transfer -y COM0 r1@0x50", "Error: I2C bus name doesn't match any bus present!\n", false},
      {"transfer -y COM1 r1@0x50 0x10",
       "Error: Invalid direction\nError: faulty argument is '0x10'\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const tool::ReadCommand read = Read(c.line);
    ASSERT_TRUE(std::holds_alternative<tool::Settled>(read));
    const auto& settled = std::get<tool::Settled>(read);
    EXPECT_EQ(settled.code, tool::kExitFailed);
    const std::string usage = RowOf(Words(c.line).front()).usage;
    EXPECT_EQ(settled.err, c.err + (c.usage ? usage : ""));
  }
}

TEST(ToolWords, EachCommandTakesForceAndSaysItsVersion) {
  for (const char* name : {"detect", "get", "set", "dump", "transfer"}) {
    SCOPED_TRACE(name);
    const tool::ReadCommand version = Read(std::string(name) + " -V");
    ASSERT_TRUE(std::holds_alternative<tool::Settled>(version));
    EXPECT_EQ(std::get<tool::Settled>(version).code, tool::kExitOk);
    EXPECT_TRUE(std::get<tool::Settled>(version).err.starts_with("tolvik-i2c " + std::string(name) +
                                                                 " version "));
  }
  // No kernel driver owns an address here: -f forces nothing, and refuses nothing.
  for (const char* line : {"get -f -y COM1 0x50", "set -f -y COM1 0x50 0x10 1",
                           "dump -f -y COM1 0x50 b", "transfer -f -y COM1 r1@0x50"}) {
    SCOPED_TRACE(line);
    const tool::ReadCommand read = Read(line);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<tool::Command>>(read));
    const tool::BusWord* bus = std::get<std::unique_ptr<tool::Command>>(read)->bus();
    ASSERT_NE(bus, nullptr);
    EXPECT_TRUE(bus->port);
    EXPECT_EQ(bus->name, "COM1");
  }
}

}  // namespace
}  // namespace tool_test
