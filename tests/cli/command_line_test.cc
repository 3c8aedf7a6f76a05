// The command line the twins share, as a person types it: both forms of every option, repeats,
// and each refusal, worded for the first word that cannot be used.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/board_options.h"
#include "cli/run_options.h"

namespace cli_test {
namespace {

using cli::CommandLine;
using cli::TwinOptions;

// Compares each of the seven board settings field by field, so a parse that changed any other
// setting fails the case.
bool Same(const tolvik::sim::BoardOptions& a, const tolvik::sim::BoardOptions& b) {
  return a.expander_present == b.expander_present && a.converter_present == b.converter_present &&
         a.ain == b.ain && a.pins_held_low == b.pins_held_low && a.dsr == b.dsr &&
         a.ring == b.ring && a.dcd == b.dcd;
}

// Quotes each word so the trace shows the exact split, with an empty word appearing as ''.
std::string Shown(const std::vector<std::string_view>& args) {
  std::string shown;
  for (const std::string_view arg : args) shown += " '" + std::string(arg) + "'";
  return shown;
}

// A twin with the shared options and nothing of its own, in the order the twins add them.
struct Demo {
  // Each Add call binds an option to a field of options, so Parse writes straight into these
  // fields.
  Demo() {
    cli::AddBoardOptions(line, options.board);
    cli::AddRunOptions(line, options.trace, options.log);
    cli::AddHelp(line, options.help);
  }
  cli::TwinOptions options;
  // Declared after options, so options exists before the constructor body hands out its fields.
  CommandLine line{"demo-sim", "A twin of nothing."};
};

// The cases cover both ways of giving a value, the separate word and "--name=value", mixed within
// one command line.
TEST(CommandLine, ReadsBothFormsAndRepeats) {
  const struct {
    std::vector<std::string_view> args;
    std::function<void(cli::TwinOptions&)> expect;
  } cases[] = {
      {{}, [](cli::TwinOptions&) {}},
      {{"--absent", "expander", "--absent=converter"},
       [](cli::TwinOptions& o) { o.board.expander_present = o.board.converter_present = false; }},
      {{"--ain", "0=3.2", "--ain=2=4", "--ain", "0=1"},
       [](cli::TwinOptions& o) {
         // A later --ain for the same channel replaces the earlier one, so channel 0 ends at 1.0,
         // not 3.2.
         o.board.ain[0] = 1.0;
         o.board.ain[2] = 4.0;
       }},
      {{"--pin=1=0", "--pin", "2=0", "--pin", "1=0"},
       [](cli::TwinOptions& o) { o.board.pins_held_low = 6; }},
      {{"--lines", "dsr", "--lines=dcd,ring"},
       [](cli::TwinOptions& o) { o.board.dsr = o.board.dcd = o.board.ring = true; }},
      {{"--trace", "run.vcd"}, [](cli::TwinOptions& o) { o.trace = "run.vcd"; }},
      {{"--trace=a=b.vcd"}, [](cli::TwinOptions& o) { o.trace = "a=b.vcd"; }},
      {{"--trace=a=", "--log"},
       [](cli::TwinOptions& o) {
         // The value is split at the first '=' only, so "--trace=a=" gives the name "a=".
         o.trace = "a=";
         o.log = true;
       }},
      {{"--trace", "x=", "--ain=0=1"},
       [](cli::TwinOptions& o) {
         o.trace = "x=";
         o.board.ain[0] = 1.0;
       }},
      // The word after an option is its value, whatever it looks like.
      {{"--trace", "--log"}, [](cli::TwinOptions& o) { o.trace = "--log"; }},
      {{"--trace", "--"}, [](cli::TwinOptions& o) { o.trace = "--"; }},
      {{"--log", "--log"}, [](cli::TwinOptions& o) { o.log = true; }},
      {{"--help", "--log"}, [](cli::TwinOptions& o) { o.help = o.log = true; }},
  };
  // A fresh Demo for each case, so no option's value or "given" state carries over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    Demo demo;
    cli::TwinOptions expected;
    c.expect(expected);
    EXPECT_EQ(demo.line.Parse(c.args), "");
    EXPECT_TRUE(Same(demo.options.board, expected.board));
    EXPECT_EQ(demo.options.trace, expected.trace);
    EXPECT_EQ(demo.options.log, expected.log);
    EXPECT_EQ(demo.options.help, expected.help);
  }
}

TEST(CommandLine, RefusesTheFirstWordItCannotUse) {
  // The fixed start of every --ain refusal. Each case appends the offending word quoted.
  const std::string ain = "--ain: expected CH=VOLTS, CH 0 to 3 and VOLTS 0 to 4, got ";
  // A second --trace is refused as given twice before its value is examined, as the empty third
  // word shows. A bare "--", single-dash words and plain words are all refused as arguments rather
  // than options, while "---log" counts as an unknown option.
  const struct {
    std::vector<std::string_view> args;
    std::string error;
  } cases[] = {
      {{"--log", "--trace", "a.vcd", "--trace=b.vcd"}, "--trace given twice"},
      {{"--trace=a.vcd", "--trace", ""}, "--trace given twice"},
      {{"--log", "--trace"}, "--trace needs a value"},
      {{"--pin=3=0", "--absent"}, "--absent needs a value"},
      {{"--trace="}, "--trace needs a file name"},
      {{"--trace", ""}, "--trace needs a file name"},
      // Nothing after "=" is an empty value, not a call for the next word.
      {{"--trace=", "run.vcd"}, "--trace needs a file name"},
      {{"--absent=", "expander"}, "--absent: expected expander or converter, got ''"},
      {{"--ain=", "0=1"}, ain + "''"},
      {{"--ain=0="}, ain + "'0='"},
      {{"--help=1"}, "--help takes no value"},
      {{"--log=yes"}, "--log takes no value"},
      {{"--log=no"}, "--log takes no value"},
      {{"--log=true"}, "--log takes no value"},
      {{"--log="}, "--log takes no value"},
      {{"--ain", "x"}, ain + "'x'"},
      {{"--ain", "--log"}, ain + "'--log'"},
      {{"--pin", "8=0"}, "--pin: expected N=0 with N 0 to 7, got '8=0'"},
      {{"--lines=cts"}, "--lines: expected a comma list of dsr, ring, dcd, got 'cts'"},
      {{"--log", "--"}, "unexpected argument '--'; demo-sim takes options only"},
      {{"--", "--log"}, "unexpected argument '--'; demo-sim takes options only"},
      {{"-h"}, "unexpected argument '-h'; demo-sim takes options only"},
      {{"-"}, "unexpected argument '-'; demo-sim takes options only"},
      {{"--absent", "expander", "surplus"},
       "unexpected argument 'surplus'; demo-sim takes options only"},
      {{"--pin=3=0", "--port", "COM1"}, "unknown option '--port'"},
      {{"--speed=9600"}, "unknown option '--speed'"},
      {{"--version"}, "unknown option '--version'"},
      {{"---log"}, "unknown option '---log'"},
      // The first wrong word is the one named, wherever the others are.
      {{"--bogus", "--ain", "x"}, "unknown option '--bogus'"},
      {{"--ain", "x", "--bogus"}, ain + "'x'"},
      {{"extra", "--trace"}, "unexpected argument 'extra'; demo-sim takes options only"},
      {{"--absent", "both", "--trace"}, "--absent: expected expander or converter, got 'both'"},
      {{"--log=1", "--trace", "a", "--trace", "b"}, "--log takes no value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    Demo demo;
    // Parse stops at the first word it cannot use and returns only that refusal, as the cases with
    // several wrong words show.
    EXPECT_EQ(demo.line.Parse(c.args), c.error);
  }
}

// The board options alone, as the test harness reads them: nothing else is taken.
TEST(CommandLine, BoardOptionsAloneAreTheFourOfTheBoard) {
  // Only the board options are added here, so the run options and --help are unknown to this line.
  const struct {
    std::vector<std::string_view> args;
    std::string error;
  } cases[] = {
      {{"--absent", "expander", "--ain=1=2", "--pin", "0=0", "--lines", "ring"}, ""},
      {{"--trace", "x.vcd"}, "unknown option '--trace'"},
      {{"--log"}, "unknown option '--log'"},
      {{"--help"}, "unknown option '--help'"},
      {{"expander"}, "unexpected argument 'expander'; harness takes options only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    tolvik::sim::BoardOptions board;
    CommandLine line("harness", "");
    cli::AddBoardOptions(line, board);
    EXPECT_EQ(line.Parse(c.args), c.error);
  }
}

// An option that takes an empty value gives the word after "--name=" back to be read on its own.
TEST(CommandLine, AnEmptyValueLeavesTheNextWordItsOwn) {
  // "--note=" hands its callback an empty value and does not borrow the next word. Written without
  // '=', "--note" takes the next word as its value even when that word is "--log", which leaves
  // log false.
  const struct {
    std::vector<std::string_view> args;
    std::string error;
    std::vector<std::string> notes;
    bool log;
  } cases[] = {
      {{"--note=", "--log"}, "", {""}, true},
      {{"--note="}, "", {""}, false},
      {{"--note=", "--note", "--log"}, "", {"", "--log"}, false},
      {{"--note=", "word"}, "unexpected argument 'word'; notes takes options only", {""}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    std::vector<std::string> notes;
    bool log = false;
    CommandLine line("notes", "");
    // Returning an empty string accepts each value, and kRepeatable lets --note appear any number
    // of times.
    line.AddValue("--note", "TEXT", "", CommandLine::Times::kRepeatable,
                  [&notes](std::string_view value) {
                    notes.emplace_back(value);
                    return std::string();
                  });
    line.AddFlag("--log", "", log);
    EXPECT_EQ(line.Parse(c.args), c.error);
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(log, c.log);
  }
}

// The help must show each option's usage form, the program name and blurb, and the default input
// voltages to two decimals. It must show no short "-h," form.
TEST(CommandLine, HelpNamesEachOptionAndTheInputDefaults) {
  Demo demo;
  const std::string help = demo.line.Help();
  for (const char* part :
       {"demo-sim", "A twin of nothing.", "--absent expander|converter", "--ain CH=VOLTS",
        "--pin N=0", "--lines", "--trace FILE", "--log", "--help", "0.50 1.50 2.50 3.50 V"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part << " in\n" << help;
  }
  EXPECT_EQ(help.find("-h,"), std::string::npos) << help;
  const tolvik::sim::BoardOptions defaults;
  // Pins the defaults the help text prints, so a change to either shows here.
  EXPECT_EQ(defaults.ain, (std::array<double, 4>{0.50, 1.50, 2.50, 3.50}));
}

}  // namespace
}  // namespace cli_test
