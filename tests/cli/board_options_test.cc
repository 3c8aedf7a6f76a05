// What the board's options take, as the twins and the test harness read them, and the closing
// line on a run the twins share.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cli/apply_board_option.h"
#include "tolvik/wire/monitor.h"
#include "wire/summary.h"

namespace sim_test {
namespace {

using tolvik::sim::BoardOptions;

// Compares each of the seven board settings an option can change, field by field, so a case fails
// when an option has touched any setting other than the one it names.
bool Same(const BoardOptions& a, const BoardOptions& b) {
  return a.expander_present == b.expander_present && a.converter_present == b.converter_present &&
         a.ain == b.ain && a.pins_held_low == b.pins_held_low && a.dsr == b.dsr &&
         a.ring == b.ring && a.dcd == b.dcd;
}

// Each case's lambda applies its one change to a default BoardOptions, and that change is the only
// difference allowed. For example, "--pin 7=0" sets bit 7 (0x80), ".5" reads as 0.5 V, and
// "dcd,dsr,ring,dsr" accepts the repeated dsr without complaint.
TEST(Options, GoodValuesChangeOnlyWhatTheyName) {
  struct Case {
    const char* name;
    const char* value;
    std::function<void(BoardOptions&)> expect;
  };
  const Case cases[] = {
      {"--absent", "expander", [](BoardOptions& o) { o.expander_present = false; }},
      {"--absent", "converter", [](BoardOptions& o) { o.converter_present = false; }},
      {"--ain", "0=0", [](BoardOptions& o) { o.ain[0] = 0.0; }},
      {"--ain", "3=4", [](BoardOptions& o) { o.ain[3] = 4.0; }},
      {"--ain", "2=2.25", [](BoardOptions& o) { o.ain[2] = 2.25; }},
      {"--ain", "1=.5", [](BoardOptions& o) { o.ain[1] = 0.5; }},
      {"--ain", "1=4.000", [](BoardOptions& o) { o.ain[1] = 4.0; }},
      {"--pin", "0=0", [](BoardOptions& o) { o.pins_held_low = 0x01; }},
      {"--pin", "7=0", [](BoardOptions& o) { o.pins_held_low = 0x80; }},
      {"--lines", "dsr", [](BoardOptions& o) { o.dsr = true; }},
      {"--lines", "ring,dcd", [](BoardOptions& o) { o.ring = o.dcd = true; }},
      {"--lines", "dcd,dsr,ring,dsr", [](BoardOptions& o) { o.dsr = o.ring = o.dcd = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.value);
    BoardOptions options;
    BoardOptions expected;
    // Expected starts at the defaults, so the lambda's edit is the whole of what the option may
    // change.
    c.expect(expected);
    // An empty string means the value was accepted. Any other string is the refusal text.
    EXPECT_EQ(cli::ApplyBoardOption(c.name, c.value, options), "");
    EXPECT_TRUE(Same(options, expected));
  }
}

// The refused values mark the edges of each option. A channel past 3 is refused, as is a volt
// value above 4 V. A channel with a leading zero is refused. Number forms a general float parser
// would take (sign, nan, inf, exponent, hex) are refused too. So are two points and spaces. --pin
// takes only "=0", and --trace is not a board option at all.
TEST(Options, BadValuesAreRefusedAndChangeNothing) {
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"--absent", ""},        {"--absent", "Expander"}, {"--absent", "both"}, {"--ain", ""},
      {"--ain", "1.5"},        {"--ain", "=1"},          {"--ain", "0="},      {"--ain", "4=1"},
      {"--ain", "01=1"},       {"--ain", "0=4.01"},      {"--ain", "0=-1"},    {"--ain", "0=+1"},
      {"--ain", "0=nan"},      {"--ain", "0=inf"},       {"--ain", "0=1e0"},   {"--ain", "0=0x1"},
      {"--ain", "0=1.5V"},     {"--ain", "0=1..5"},      {"--ain", "0=1.2.3"}, {"--ain", "0= 1"},
      {"--ain", "0=."},        {"--ain", "0=1=2"},       {"--pin", ""},        {"--pin", "8=0"},
      {"--pin", "1=1"},        {"--pin", "1"},           {"--pin", "10=0"},    {"--pin", "1=00"},
      {"--pin", "-1=0"},       {"--lines", ""},          {"--lines", "cts"},   {"--lines", "dsr,"},
      {"--lines", "dsr,,dcd"}, {"--lines", "dsr,cts"},   {"--lines", "DSR"},   {"--trace", "x.vcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.value);
    BoardOptions options;
    EXPECT_NE(cli::ApplyBoardOption(c.name, c.value, options), "");
    // A refused value must leave every setting at its default. So a list like "dsr,cts" must not
    // have set dsr before cts is found wrong.
    EXPECT_TRUE(Same(options, BoardOptions{}));
  }
}

// Repeated --pin values OR their bits together: 0=0 gives 0x01 and 3=0 gives 0x08, making 0x09.
// Each --absent clears only its own chip's flag.
TEST(Options, RepeatedOptionsAddUp) {
  BoardOptions options;
  for (const char* pin : {"0=0", "3=0"})
    EXPECT_EQ(cli::ApplyBoardOption("--pin", pin, options), "");
  EXPECT_EQ(cli::ApplyBoardOption("--absent", "expander", options), "");
  EXPECT_EQ(cli::ApplyBoardOption("--absent", "converter", options), "");
  EXPECT_EQ(options.pins_held_low, 0x09);
  EXPECT_FALSE(options.expander_present);
  EXPECT_FALSE(options.converter_present);
}

TEST(Summary, NamesTheProgramOnEveryLine) {
  tolvik::wire::Monitor monitor;
  // These two platform calls are the ones counted as "break 1 on" and "modem status 1" in the
  // summary.
  monitor.CallDone(tolvik::wire::Call::kBreakOn, {});
  monitor.CallDone(tolvik::wire::Call::kModemStatus, {});
  // A whole clock pulse on an idle bus, twice: flagged once.
  for (int pulse = 0; pulse < 2; ++pulse) {
    monitor.BusChanged(false, true);
    monitor.BusChanged(true, true);
  }
  monitor.BusChanged(false, true);
  // Then a START and a STOP at once: a warning, counted apart.
  monitor.BusChanged(true, true);
  // One line falls and rises while the other stays high. The expected warning reads this as a
  // START with a STOP at once.
  monitor.BusChanged(true, false);
  monitor.BusChanged(true, true);
  // Every line, the counts and each report, starts with the program name given to Summary.
  EXPECT_EQ(wire::Summary(monitor, "demo-sim"),
            "demo-sim: 2 platform calls (break 1 on, 0 off; DTR 0 on, 0 off; modem status 1), "
            "1 transactions, 1 protocol violations, 1 warnings\n"
            "demo-sim: violation at call 3: SCL clocked with no START\n"
            "demo-sim: warning at call 3: START followed at once by a STOP: an empty message\n");
}

}  // namespace
}  // namespace sim_test
