#include "cli/cli.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cli/words.h"

namespace cli {

namespace {

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string_view Version() { return TOLVIK_VERSION; }

void AddVersion(CLI::App& app) {
  app.set_version_flag("--version", app.get_name() + " " + std::string(Version()));
}

bool Say(std::string_view text) { return WriteAll(STDERR_FILENO, text); }

std::optional<int> Parse(CLI::App& app, int argc, const char* const* argv) {
  const std::string name = app.get_name();
  // Words it has no use for are left over rather than thrown at us in CLI11's own wording, so
  // that the refusal names the first of them as every program of ours does.
  app.allow_extras();
  try {
    app.parse(argc, argv);
    const std::vector<std::string> left = app.remaining();
    if (left.empty()) return std::nullopt;
    Say(name + ": " + Unexpected(left.front(), name) + "\nTry '" + name + " --help'.\n");
    return 2;
  } catch (const CLI::CallForHelp&) {
    if (WriteAll(STDOUT_FILENO, app.help())) return 0;
  } catch (const CLI::CallForAllHelp&) {
    if (WriteAll(STDOUT_FILENO, app.help("", CLI::AppFormatMode::All))) return 0;
  } catch (const CLI::CallForVersion& version) {
    if (WriteAll(STDOUT_FILENO, std::string(version.what()) + "\n")) return 0;
  } catch (const CLI::ParseError& error) {
    Say(name + ": " + error.what() + "\nTry '" + name + " --help'.\n");
    return 2;
  }
  Say(name + ": writing to standard output failed\n");
  return 1;
}

}  // namespace cli
