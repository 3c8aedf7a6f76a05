// How every program words a word it has no use for.
#include "cli/words.h"

#include <gtest/gtest.h>

namespace {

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
  EXPECT_EQ(cli::Quoted("a b"), "'a b'");
}

}  // namespace
