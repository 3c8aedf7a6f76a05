// How every program that reads its command line with CLI11 takes the words, and how it refuses
// them: in one wording, never by taking a word meant for something else.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/stderr_capture.h"

namespace {

// What one parse left behind: the code cli::Parse returned (empty when the program should go on),
// what it wrote to standard error, and each option's value. The defaults -1 and "(none)" show an
// option that was never set.
struct Reading {
  std::optional<int> code;
  std::string said;
  std::string trace = "(none)";
  int khz = -1;
  bool log = false;
  bool yes = false;
  std::vector<std::string> devices;
  std::vector<std::string> words;
  std::string command;
};

// A program shaped like ours: options with values and checks of their own, flags, a
// repeatable option, and, with commands, two commands that take words.
Reading Read(const std::vector<const char*>& words, bool commands) {
  // The name "prog" given here is the one that opens every expected refusal.
  CLI::App app{"", "prog"};
  Reading reading;
  // An empty value ("--trace=") reaches this function and is refused by its throw, so trace keeps
  // "(none)" and the case expects "prog: --trace needs a file name".
  app.add_option_function<std::string>("--trace", [&reading](const std::string& value) {
    if (value.empty()) throw CLI::ValidationError("--trace needs a file name");
    reading.trace = value;
  });
  // Only "100" and "7" pass this check. Any other text, such as "" or "abc" in the cases, is
  // refused with this message, which the cases expect after "--khz: ".
  app.add_option("--khz", reading.khz)->check([](const std::string& value) -> std::string {
    return value == "100" || value == "7" ? "" : "expected 0 to 400, got '" + value + "'";
  });
  app.add_flag("--log", reading.log);
  app.add_flag("-y", reading.yes);
  // Each --device takes one word, so in "--device x --device=y 0x20" the 0x20 is left over for the
  // command's words.
  app.add_option("--device", reading.devices)->allow_extra_args(false);
  if (commands) {
    // Exactly one command: with none, even after "-y", the run is refused with "no command given".
    app.require_subcommand(1, 1);
    // Words after the command that it does not know go on to the app, so "get -y" sets yes, and a
    // second --trace after "get" counts as given twice.
    app.fallthrough();
    for (const char* name : {"get", "detect"}) {
      CLI::App* command = app.add_subcommand(name, "");
      // name points at a string literal from the list, so capturing the pointer by value stays
      // valid after the loop.
      command->callback([&reading, name] { reading.command = name; });
      command->add_option("words", reading.words);
    }
  }
  // Parse expects argv as main receives it, so the program name goes first.
  std::vector<const char*> argv = {"prog"};
  argv.insert(argv.end(), words.begin(), words.end());
  // Opened before Parse so that a refusal it writes is caught in said.
  test_support::StderrCapture err;
  reading.code = cli::Parse(app, static_cast<int>(argv.size()), argv.data());
  reading.said = err.Text();
  return reading;
}

// The shape of every refusal: the program name, the reason, and a second line pointing to --help.
std::string Refused(const std::string& why) { return "prog: " + why + "\nTry 'prog --help'.\n"; }

// In every case the earliest wrong word decides the message. "--khz=7 --bogus --khz=" is refused
// for --bogus, not for the empty --khz after it.
TEST(Parse, AnEmptyValueIsTheOptionsOwnAndNeverTheNextWord) {
  const struct {
    std::vector<const char*> words;
    bool commands;
    std::string said;
  } cases[] = {
      {{"--trace=", "--log"}, false, Refused("--trace needs a file name")},
      {{"--trace=", "get", "get", "-y", "0x20"}, true, Refused("--trace needs a file name")},
      {{"--khz=", "--log"}, false, Refused("--khz: expected 0 to 400, got ''")},
      {{"--trace"}, false, Refused("--trace needs a value")},
      {{"--trace", "--log"}, false, Refused("--trace needs a value")},
      {{"get", "-y", "--khz"}, true, Refused("--khz needs a value")},
      {{"--log=yes"}, false, Refused("--log takes no value")},
      {{"--log="}, false, Refused("--log takes no value")},
      {{"--log", "--log"}, false, Refused("--log given twice")},
      {{"--trace=a", "get", "--trace", "b"}, true, Refused("--trace given twice")},
      {{"--khz", "7", "--khz=7"}, false, Refused("--khz given twice")},
      {{"--khz", "abc"}, false, Refused("--khz: expected 0 to 400, got 'abc'")},
      {{"--khz=", "--bogus"}, false, Refused("--khz: expected 0 to 400, got ''")},
      {{"--khz=abc", "--log", "--log"}, false, Refused("--khz: expected 0 to 400, got 'abc'")},
      {{"--khz", "abc", "--trace"}, false, Refused("--khz: expected 0 to 400, got 'abc'")},
      {{"--log=1", "get"}, true, Refused("--log takes no value")},
      {{"--khz=7", "--bogus", "--khz="}, false, Refused("unknown option '--bogus'")},
      {{"--bogus=1", "get"}, true, Refused("unknown option '--bogus'")},
      {{"get", "--log", "--bogus"}, true, Refused("unknown option '--bogus'")},
      {{"-y"}, true, Refused("no command given; prog takes one of these: get, detect")},
      {{}, true, Refused("no command given; prog takes one of these: get, detect")},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Joins the case's words so that a failing case names itself in the trace.
    for (const char* word : c.words) shown += std::string(word) + " ";
    SCOPED_TRACE(shown);
    const Reading reading = Read(c.words, c.commands);
    // Every refusal exits with code 2, whichever word caused it.
    EXPECT_EQ(reading.code, 2);
    EXPECT_EQ(reading.said, c.said);
  }
}

TEST(Parse, WordsThatAreRightAreTakenAsTheySay) {
  Reading reading = Read(
      {"--trace=a.vcd", "get", "-y", "--device", "x", "--device=y", "0x20", "-1", "--log"}, true);
  // Printing said makes an unexpected refusal show its reason.
  EXPECT_EQ(reading.code, std::nullopt) << reading.said;
  EXPECT_EQ(reading.trace, "a.vcd");
  EXPECT_TRUE(reading.yes);
  EXPECT_TRUE(reading.log);
  EXPECT_EQ(reading.devices, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(reading.command, "get");
  EXPECT_EQ(reading.words, (std::vector<std::string>{"0x20", "-1"}));

  // After "--" every word is the command's, even one that looks like an option.
  reading = Read({"detect", "--", "--trace="}, true);
  EXPECT_EQ(reading.code, std::nullopt) << reading.said;
  // trace keeps its default, so the --trace= after "--" never reached the option's function.
  EXPECT_EQ(reading.trace, "(none)");
  EXPECT_EQ(reading.words, (std::vector<std::string>{"--trace="}));

  // --help is read in its turn, before a word after it that is wrong.
  reading = Read({"--help", "--log", "--log"}, false);
  // Help ends the parse with code 0 and nothing on standard error, so the repeated --log after it
  // is never judged.
  EXPECT_EQ(reading.code, 0);
  EXPECT_EQ(reading.said, "");

  // "7" passes the check and is converted to the int 7.
  reading = Read({"--khz", "7"}, false);
  EXPECT_EQ(reading.code, std::nullopt) << reading.said;
  EXPECT_EQ(reading.khz, 7);
}

}  // namespace
