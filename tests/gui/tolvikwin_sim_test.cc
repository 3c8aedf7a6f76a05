// tolvikwin-sim's command line as a person meets it, before any window exists: a reader of
// its output that has gone fails the write, it never kills the program.
#include <string>
#include <vector>

#include "console/subprocess.h"
#include "gtest/gtest.h"

namespace {

using console_test::Outcome;
using console_test::Output;
using console_test::Streams;

TEST(TolvikwinSim, AGoneReaderIsAFailedWriteNotASignal) {
  Streams help_to_a_gone_reader;
  help_to_a_gone_reader.output = Output::kBrokenPipe;
  Streams error_to_a_gone_reader;
  error_to_a_gone_reader.error = Output::kBrokenPipe;
  const struct {
    const char* what;
    std::vector<std::string> args;
    Streams streams;
    int exit_code;
  } cases[] = {
      {"the help", {"--help"}, help_to_a_gone_reader, 1},
      {"a wrong option's error", {"--bogus"}, error_to_a_gone_reader, 2},
  };
  for (const auto& c : cases) {
    const Outcome run = console_test::Run(TOLVIKWIN_SIM, c.args, c.streams);
    EXPECT_TRUE(run.exited) << c.what << ": killed by signal " << run.signal;
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
  }
}

TEST(TolvikwinSim, TheHelpNamesEveryOption) {
  const Outcome run = console_test::Run(TOLVIKWIN_SIM, {"--help"});
  ASSERT_EQ(run.exit_code, 0);
  for (const char* option :
       {"--absent", "--ain", "--pin", "--lines", "--trace", "--log", "--port", "--busy"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
