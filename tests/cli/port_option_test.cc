/*
 * Tests how cli::AddPort, cli::Parse and cli::TakePortVariable work together to fill one list of
 * port names, first from --port and then, if that gave none, from the TOLVIK_PORT environment
 * variable. Read sets the variable for one run, parses, and asks TakePortVariable only when Parse
 * returned no exit code. The table shows that a given --port wins even over a malformed variable,
 * and that an empty or unset variable adds nothing. Every refusal exits with code 2 and one "prog:
 * ... Try 'prog --help'." message. PortProblem is also checked on its own, against names that are
 * accepted and names that are refused.
 */
#include "cli/port_option.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "gtest/gtest.h"
#include "support/stderr_capture.h"

namespace {

using Names = std::vector<std::string>;

using test_support::StderrCapture;

// TOLVIK_PORT as a case sets it, and as it was once the case is over.
class Variable {
 public:
  // The old value is kept before it is changed, so the destructor can put it back. A nullptr value
  // unsets the variable.
  explicit Variable(const char* value) {
    if (const char* old = std::getenv(cli::kPortVariable)) saved_ = old;
    if (value != nullptr) {
      ::setenv(cli::kPortVariable, value, 1);
    } else {
      ::unsetenv(cli::kPortVariable);
    }
  }
  // Puts back the saved value, or unsets the variable if it was unset before, so no case sees
  // another case's TOLVIK_PORT.
  ~Variable() {
    if (saved_) {
      ::setenv(cli::kPortVariable, saved_->c_str(), 1);
    } else {
      ::unsetenv(cli::kPortVariable);
    }
  }

 private:
  std::optional<std::string> saved_;
};

struct Reading {
  std::optional<int> code;
  Names names;
  std::string said;
};

// The variable is set before the app exists and stays set until Read returns.
Reading Read(const std::vector<const char*>& words, const char* variable, bool repeatable) {
  Variable set(variable);
  StderrCapture err;
  CLI::App app{"", "prog"};
  Reading reading;
  // repeatable decides whether --port may appear more than once; with false, a second --port is
  // refused as given twice.
  cli::AddPort(app, reading.names, repeatable, "the port");
  std::vector<const char*> argv = {"prog"};
  argv.insert(argv.end(), words.begin(), words.end());
  reading.code = cli::Parse(app, static_cast<int>(argv.size()), argv.data());
  // Only a parse that lets the program go on consults TOLVIK_PORT; refused words leave the
  // variable unread.
  if (!reading.code) reading.code = cli::TakePortVariable(app, reading.names);
  reading.said = err.Text();
  return reading;
}

TEST(PortOption, TheOptionWinsOverTheVariableAndBadNamesAreRefused) {
  const std::string kTry = "\nTry 'prog --help'.\n";
  const struct {
    std::vector<const char*> words;
    const char* variable;  // nullptr: unset
    bool repeatable;
    std::optional<int> code;
    Names names;
    std::string said;
  } cases[] = {
      {{}, nullptr, false, std::nullopt, {}, ""},
      {{}, "", false, std::nullopt, {}, ""},
      {{"--port", "/dev/ttyUSB0"}, nullptr, false, std::nullopt, {"/dev/ttyUSB0"}, ""},
      {{"--port=com3"}, nullptr, false, std::nullopt, {"com3"}, ""},
      {{}, "/dev/ttyACM0", false, std::nullopt, {"/dev/ttyACM0"}, ""},
      {{"--port", "COM2"}, "/dev/ttyACM0", false, std::nullopt, {"COM2"}, ""},
      {{"--port", "COM2"}, "junk", true, std::nullopt, {"COM2"}, ""},
      {{"--port", "COM2", "--port", "/dev/ttyUSB1", "--port", "COM2"},
       "/dev/ttyACM0",
       true,
       std::nullopt,
       {"COM2", "/dev/ttyUSB1", "COM2"},
       ""},
      {{}, "COM4", true, std::nullopt, {"COM4"}, ""},
      {{"--port", "COM2", "--port", "COM3"},
       nullptr,
       false,
       2,
       {},
       "prog: --port given twice" + kTry},
      {{"--port", "COM2", "COM3"},
       nullptr,
       true,
       2,
       {},
       "prog: unexpected argument 'COM3'; prog takes options only" + kTry},
      {{"--port", "COM0"},
       nullptr,
       true,
       2,
       {},
       "prog: --port: expected COMn (n from 1) or a path under /dev/, got 'COM0'" + kTry},
      {{"--port", "ttyUSB0"},
       "COM1",
       false,
       2,
       {},
       "prog: --port: expected COMn (n from 1) or a path under /dev/, got 'ttyUSB0'" + kTry},
      {{"--port", "COM1,COM2"},
       nullptr,
       true,
       2,
       {},
       "prog: --port: expected COMn (n from 1) or a path under /dev/, got 'COM1,COM2'" + kTry},
      {{},
       "COM1 COM2",
       true,
       2,
       {},
       "prog: TOLVIK_PORT: expected COMn (n from 1) or a path under /dev/, got 'COM1 COM2'" + kTry},
      {{"--port"}, nullptr, false, 2, {}, "prog: --port needs a value" + kTry},
  };
  for (const auto& c : cases) {
    std::string what = c.variable ? std::string("TOLVIK_PORT=") + c.variable : "unset";
    for (const char* word : c.words) what += std::string(" ") + word;
    SCOPED_TRACE(what + (c.repeatable ? ", repeatable" : ", once"));
    const Reading reading = Read(c.words, c.variable, c.repeatable);
    EXPECT_EQ(reading.code, c.code);
    // On a refusal, names are not compared; only the code and the message are.
    if (!c.code) {
      EXPECT_EQ(reading.names, c.names);
    }
    EXPECT_EQ(reading.said, c.said);
  }
}

// "com12" shows that the COM prefix is accepted in either case. "COM0" and "COM01" show that n
// starts at 1 with no leading zero, and "dev/ttyS0" shows that the path must begin with /dev/.
TEST(PortOption, ProblemAcceptsWhatTheOpenerMaps) {
  for (const char* name :
       {"COM1", "com12", "/dev/ttyUSB0", "/dev/ttyACM3", "/dev/serial/by-id/x"}) {
    EXPECT_EQ(cli::PortProblem(name), "") << name;
  }
  for (const char* name : {"", "COM", "COM0", "COM01", "COMx", "ttyS0", "/tmp/port", "dev/ttyS0"}) {
    EXPECT_NE(cli::PortProblem(name), "") << name;
  }
}

}  // namespace
