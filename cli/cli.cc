#include "cli/cli.h"

#include <string>
#include <vector>

#include "cli/words.h"
#include "textio/text_out.h"

namespace cli {

namespace {

void Say(std::string_view text) { textio::WriteStandardError(text); }

bool Show(std::string_view text) { return textio::WriteStandardOutput(text) == 0; }

// The refusal of the first word left over. A program with commands names the command the word
// went to, or, when none was given, says which there are.
std::string Leftover(const CLI::App& app, const std::string& word) {
  const std::string name = app.get_name();
  const std::vector<const CLI::App*> commands =
      app.get_subcommands([](const CLI::App*) { return true; });
  if (commands.empty()) return Unexpected(word, name);
  std::vector<std::string> names;
  for (const CLI::App* command : commands) names.push_back(command->get_name());
  const std::vector<CLI::App*> chosen = app.get_subcommands();
  return CommandLeftover(word, name, chosen.empty() ? "" : chosen.front()->get_name(), names);
}

}  // namespace

std::string_view Version() { return TOLVIK_VERSION; }

void AddVersion(CLI::App& app) {
  app.set_version_flag("--version", app.get_name() + " " + std::string(Version()));
}

std::optional<int> Parse(CLI::App& app, int argc, const char* const* argv) {
  const std::string name = app.get_name();
  // Words it has no use for are left over rather than thrown at us in CLI11's own wording, so
  // that the refusal names the first of them as every program of ours does.
  app.allow_extras();
  try {
    app.parse(argc, argv);
    const std::vector<std::string> left = app.remaining();
    if (left.empty()) return std::nullopt;
    Say(name + ": " + Leftover(app, left.front()) + "\nTry '" + name + " --help'.\n");
    return 2;
  } catch (const CLI::CallForHelp&) {
    if (Show(app.help())) return 0;
  } catch (const CLI::CallForAllHelp&) {
    if (Show(app.help("", CLI::AppFormatMode::All))) return 0;
  } catch (const CLI::CallForVersion& version) {
    if (Show(std::string(version.what()) + "\n")) return 0;
  } catch (const CLI::ParseError& error) {
    // A command that is required and missing because the word that was to name it named none:
    // that word is what is wrong.
    const std::vector<std::string> left = app.remaining();
    const std::string refusal = left.empty() ? error.what() : Leftover(app, left.front());
    Say(name + ": " + refusal + "\nTry '" + name + " --help'.\n");
    return 2;
  }
  Say(name + ": writing to standard output failed\n");
  return 1;
}

}  // namespace cli
