// How every program words a word it has no use for.
#include "cli/words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A word starting with "--", other than "--" itself, is named as an unknown option up to its first
// '=', so "--a=b=c" gives "--a" and "--=x" gives "--". Every other word, single-dash ones
// included, is quoted whole as unexpected.
TEST(Words, AnOptionIsNamedWithoutItsValueAnyOtherWordWhole) {
  const struct {
    const char* word;
    const char* refusal;
  } cases[] = {
      {"--bogus", "unknown option '--bogus'"},
      {"--speed=9600", "unknown option '--speed'"},
      {"--a=b=c", "unknown option '--a'"},
      {"--=x", "unknown option '--'"},
      {"---x", "unknown option '---x'"},
      {"--", "unexpected argument '--'; prog takes options only"},
      {"-h", "unexpected argument '-h'; prog takes options only"},
      {"-", "unexpected argument '-'; prog takes options only"},
      {"", "unexpected argument ''; prog takes options only"},
      {"a=b", "unexpected argument 'a=b'; prog takes options only"},
      {"COM1", "unexpected argument 'COM1'; prog takes options only"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli::Unexpected(c.word, "prog"), c.refusal) << c.word;
  }
  // Quoted wraps the word in single quotes and keeps its spaces.
  EXPECT_EQ(cli::Quoted("a b"), "'a b'");
}

// Without a command, a plain word or "--" is an unknown command and the refusal lists the commands
// in the order given. Dash words are unknown options either way, and after a command a plain word
// is one it does not take.
TEST(Words, AProgramWithCommandsSaysWhichThereAre) {
  const std::vector<std::string> commands = {"detect", "get"};
  const struct {
    const char* word;
    const char* command;
    const char* refusal;
  } cases[] = {
      {"bogus", "", "unknown command 'bogus'; prog takes one of these: detect, get"},
      {"--bogus=1", "", "unknown option '--bogus'"},
      {"-x", "", "unknown option '-x'"},
      {"-x", "get", "unknown option '-x'"},
      {"--", "", "unknown command '--'; prog takes one of these: detect, get"},
      {"extra", "detect", "unexpected argument 'extra'; prog detect takes no more"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli::CommandLeftover(c.word, "prog", c.command, commands), c.refusal) << c.word;
  }
}

}  // namespace
