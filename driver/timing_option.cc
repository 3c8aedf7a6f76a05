/*
 * Registers --khz and --skip-unchanged on a CLI11 app, each writing its default into the caller's
 * variable first so that it holds when the option is absent. --khz passes its text through
 * Problem, and a second --khz throws instead of one value winning.
 */
#include "driver/timing_option.h"

#include <string>

#include "cli/words.h"

namespace timing_option {

namespace {

// "" for a whole number from 0 to 400, else what is wrong, in the words of --port's refusals.
std::string Problem(const std::string& value) {
  // At most three digits keeps stoi in range and refuses signs and spaces: "0400" fails on length
  // though its value fits.
  const bool digits = !value.empty() && value.size() <= 3 &&
                      value.find_first_not_of("0123456789") == std::string::npos;
  if (digits && std::stoi(value) <= tolvik::serial::kFastModeKhz) return "";
  return "expected 0 to 400, got " + cli::Quoted(value);
}

}  // namespace

CLI::Option* Add(CLI::App& app, int& khz) {
  khz = kDefaultKhz;
  return app
      .add_option("--khz", khz,
                  "the bus clock at most N kHz: the least times of standard\n"
                  "mode up to 100, of fast mode up to 400, waited out before\n"
                  "each line call that needs them; 0: no waits, as fast as\n"
                  "the port's calls (default 100)")
      ->type_name("N")
      ->check(Problem)
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

CLI::Option* AddSkipUnchanged(CLI::App& app, bool& skip) {
  skip = false;
  return app.add_flag("--skip-unchanged", skip,
                      "leave out the line calls that would set a line to the\n"
                      "level it already has (the SDA test is always made)");
}

}  // namespace timing_option
