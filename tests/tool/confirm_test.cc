// Whether a command that drives the bus goes on, asks, or refuses, and how an answer is read.
#include "tool/confirm.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace tool_test {
namespace {

using tool::Confirmation;

TEST(ToolConfirm, AsksOnlyAPersonAndRefusesAScriptWithoutY) {
  struct Case {
    bool yes;
    bool terminal;
    Confirmation expected;
  };
  const Case cases[] = {
      {true, true, Confirmation::kGoOn},
      {true, false, Confirmation::kGoOn},
      {false, true, Confirmation::kAsk},
      {false, false, Confirmation::kRefuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.yes ? "-y" : "no -y") +
                 (c.terminal ? ", terminal" : ", no terminal"));
    EXPECT_EQ(tool::Confirm(c.yes, c.terminal), c.expected);
  }
}

TEST(ToolConfirm, EnterOrYGoesOnAnythingElseStops) {
  struct Case {
    std::optional<std::string_view> answer;
    bool go_on;
  };
  const Case cases[] = {
      {"", true},   {"y", true},   {"Y", true},   {"yes", true}, {"  y ", true},
      {"\t", true}, {"YES", true}, {"n", false},  {"N", false},  {"no", false},
      {"x", false}, {" n", false}, {"ja", false}, {"1", false},  {std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? "'" + std::string(*c.answer) + "'" : "end of input");
    EXPECT_EQ(tool::Confirmed(c.answer), c.go_on);
  }
}

TEST(ToolConfirm, PromptSaysTheDangerAndTheAction) {
  EXPECT_EQ(tool::ConfirmPrompt("probe addresses 0x08 to 0x77 on COM1"),
            "Warning: this can confuse the chips on the bus, lose data or worse.\n"
            "This will probe addresses 0x08 to 0x77 on COM1.\n"
            "Go on? [Y/n] ");
  for (const std::string_view text : {tool::RefusalText(), tool::DeclinedText()}) {
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), std::string_view::npos) << text;
  }
  EXPECT_NE(tool::RefusalText().find("-y"), std::string_view::npos) << "says what to do";
}

}  // namespace
}  // namespace tool_test
