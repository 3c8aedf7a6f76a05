#include "tool/command.h"

#include "cli/cli.h"
#include "cli/numbers.h"

namespace tool {

Result Failure(const std::string& text) { return {kExitFailed, "", "Error: " + text + "\n"}; }

bool Acknowledged(std::string_view answer, bool yes_by_default) {
  if (answer.empty() || answer.back() != '\n') return false;
  if (answer[0] == 'y' || answer[0] == 'Y') return true;
  if (answer[0] == 'n' || answer[0] == 'N') return false;
  return yes_by_default;
}

bool Continue(const Session& session, std::string question, bool yes_by_default) {
  question += yes_by_default ? "Continue? [Y/n] " : "Continue? [y/N] ";
  if (Acknowledged(session.ask(question), yes_by_default)) return true;
  session.err(kAborting);
  return false;
}

int Tell(Session& session, const tolvik::Bus& bus, const Result& result) {
  if (bus.failure() != 0) throw PortLost{};
  session.out(result.out);
  session.err(result.err);
  return result.code;
}

const char kWarning[] =
    "WARNING! This program can confuse your I2C bus, cause data loss and worse!\n";
const char kAborting[] = "Aborting on user request.\n";

std::string VersionLine(const std::string& command) {
  return "tolvik-i2c " + command + " version " + std::string(cli::Version()) + "\n";
}

}  // namespace tool
