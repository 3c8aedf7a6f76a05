// tolvik-sim's command line as its main reads it: all of it, or nothing.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/tolvik_sim.h"

namespace {

using console::ParseTwinOptions;
using console::TwinOptions;

// Options that differ from the defaults in every field, so that any change shows.
TwinOptions Set() {
  // Starts from the defaults and changes a field in each part, so a parse that writes a field it
  // should not have, or leaves one it should have set, shows in Same.
  TwinOptions options;
  options.board.expander_present = false;
  options.board.ain[1] = 3.0;
  options.board.pins_held_low = 0x40;
  options.board.ring = true;
  options.trace = "before.vcd";
  return options;
}

// Compares every board field, trace, log and help, so it is the whole notion of equality these
// tests use; a field added to TwinOptions must be added here too.
bool Same(const TwinOptions& a, const TwinOptions& b) {
  return a.board.expander_present == b.board.expander_present &&
         a.board.converter_present == b.board.converter_present && a.board.ain == b.board.ain &&
         a.board.pins_held_low == b.board.pins_held_low && a.board.dsr == b.board.dsr &&
         a.board.ring == b.board.ring && a.board.dcd == b.board.dcd && a.trace == b.trace &&
         a.log == b.log && a.help == b.help;
}

// Each case reads valid arguments before the one refused, yet the options must still equal Set()
// afterwards: a parse either applies all its arguments or leaves the options as they were.
TEST(TwinOptions, ARefusalChangesNothingOfWhatWasReadBeforeIt) {
  const struct {
    std::vector<std::string_view> args;
    const char* error;
  } cases[] = {
      {{"--log", "--trace", "a.vcd", "--trace=b.vcd"}, "--trace given twice"},
      {{"--pin=3=0", "--absent"}, "--absent needs a value"},
      {{"--absent=converter", "--lines=dcd", "--help=1"}, "--help takes no value"},
      {{"--ain", "0=1", "--help", "-h"}, "unexpected argument '-h'; tolvik-sim takes options only"},
      {{"--pin=0=0", "--port", "COM1"}, "unknown option '--port'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // A fresh copy for each case, so a case that did write cannot spoil the next.
    TwinOptions options = Set();
    EXPECT_EQ(ParseTwinOptions(c.args, options), c.error);
    EXPECT_TRUE(Same(options, Set()));
  }
}

// Only the fields the arguments name change; the --trace value replaces the one from Set(), and
// the error returned is empty.
TEST(TwinOptions, EverythingReadIsKept) {
  TwinOptions options = Set();
  const std::vector<std::string_view> args = {"--absent=converter", "--ain", "1=0.25", "--trace",
                                              "after.vcd",          "--log", "--help"};
  ASSERT_EQ(ParseTwinOptions(args, options), "");
  EXPECT_FALSE(options.board.expander_present || options.board.converter_present);
  EXPECT_DOUBLE_EQ(options.board.ain[1], 0.25);
  // 0x40 is still Set()'s value, since no --pin argument was given.
  EXPECT_EQ(options.board.pins_held_low, 0x40);
  EXPECT_EQ(options.trace, "after.vcd");
  EXPECT_TRUE(options.log && options.help);
}

// Every option, the FILE argument of --trace and the --name=value form must appear in the usage
// text, and --port, which the parser refuses, must not.
TEST(TwinOptions, TheUsageIsTheHelpOfThoseOptions) {
  const std::string usage = console::TwinUsage();
  for (const char* part : {"tolvik-sim", "--absent", "--ain", "--pin", "--lines", "--trace FILE",
                           "--log", "--help", "--name=value"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part << " in\n" << usage;
  }
  EXPECT_EQ(usage.find("--port"), std::string::npos) << usage;
}

}  // namespace
