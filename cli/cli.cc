#include "cli/cli.h"

#include <map>
#include <string>
#include <vector>

#include "cli/words.h"
#include "textio/text_out.h"

namespace cli {

namespace {

void Say(std::string_view text) { textio::WriteStandardError(text); }

bool Show(std::string_view text) { return textio::WriteStandardOutput(text) == 0; }

std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(command->get_name());
  }
  return names;
}

// The refusal of the first word left over. A program with commands names the command the word
// went to, or, when none was given, says which there are.
std::string Leftover(const CLI::App& app, const std::string& word) {
  const std::string name = app.get_name();
  const std::vector<std::string> names = CommandNames(app);
  if (names.empty()) return Unexpected(word, name);
  const std::vector<CLI::App*> chosen = app.get_subcommands();
  return CommandLeftover(word, name, chosen.empty() ? "" : chosen.front()->get_name(), names);
}

// The option named name in scope, or in the command line above it, whose options a command
// takes too.
const CLI::Option* Find(const CLI::App* scope, const std::string& name) {
  for (; scope != nullptr; scope = scope->get_parent()) {
    if (const CLI::Option* option = scope->get_option_no_throw(name)) return option;
  }
  return nullptr;
}

bool IsFlag(const CLI::Option& option) { return option.get_expected_max() == 0; }

bool Repeatable(const CLI::Option& option) { return option.get_items_expected_max() > 1; }

// A word that CLI11 reads as an option rather than as the value of the one before it; a
// negative number is a value, to be refused by the option that gets it.
bool LooksLikeOption(std::string_view word) {
  return word.size() > 1 && word[0] == '-' && (word[1] < '0' || word[1] > '9');
}

// The words as CLI11 is to read them, up to the first one that CLI11 would read wrongly, with its
// refusal: an option no one has, a flag given a value, which CLI11 takes as true or false, an
// option given once that is given twice, which it takes the last of, and an option whose value
// is missing, which it words in its own way. "--name=" with nothing after it, which CLI11 answers
// by taking the next word as the value, goes to it as two words, the value empty. CLI11 reads
// only the words before the one refused, so that whatever is wrong among them is refused first,
// and --help among them is still obeyed.
struct Words {
  std::vector<std::string> words;
  // The refusal of the word that ends them, for CLI11 to say only when the words before it are
  // all right; "" when every word was prepared.
  std::string refusal;
};

Words Prepare(const CLI::App& app, int argc, const char* const* argv) {
  Words out;
  const CLI::App* scope = &app;
  std::map<const CLI::Option*, int> seen;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (options_ended || word == "--") {
      options_ended = true;
      out.words.push_back(word);
      continue;
    }
    const bool long_name = word.starts_with("--");
    const size_t equals = long_name ? word.find('=') : std::string::npos;
    const std::string name = word.substr(0, equals);
    const CLI::Option* option = LooksLikeOption(word) ? Find(scope, name) : nullptr;
    if (option == nullptr && long_name) {
      out.refusal = "unknown option " + Quoted(name);
      return out;
    }
    if (option == nullptr) {
      // A command's name, where a command may begin.
      if (!LooksLikeOption(word)) {
        const std::vector<const CLI::App*> named = scope->get_subcommands(
            [&word](const CLI::App* command) { return command->check_name(word); });
        if (!named.empty()) scope = named.front();
      }
      out.words.push_back(word);
      continue;
    }
    if (long_name && !Repeatable(*option) && seen[option]++ > 0) {
      out.refusal = name + " given twice";
      return out;
    }
    if (IsFlag(*option)) {
      if (equals != std::string::npos) {
        out.refusal = name + " takes no value";
        return out;
      }
      out.words.push_back(word);
      continue;
    }
    if (equals != std::string::npos) {
      // The value, empty or not, goes to the option's own check, which words its refusal.
      out.words.push_back(name);
      out.words.push_back(word.substr(equals + 1));
    } else if (i + 1 < argc && !LooksLikeOption(argv[i + 1])) {
      out.words.push_back(name);
      out.words.push_back(argv[++i]);
    } else {
      out.refusal = name + " needs a value";
      return out;
    }
  }
  return out;
}

// CLI11's words for what is wrong, in ours, where ours would differ.
std::string Refusal(const CLI::App& app, const CLI::ParseError& error) {
  const std::vector<std::string> commands = CommandNames(app);
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && app.get_subcommands().empty() &&
      !commands.empty()) {
    return NoCommand(app.get_name(), commands);
  }
  return error.what();
}

}  // namespace

std::string_view Version() { return TOLVIK_VERSION; }

void AddVersion(CLI::App& app) {
  app.set_version_flag("--version", app.get_name() + " " + std::string(Version()));
}

int Refuse(std::string_view program, std::string_view refusal) {
  const std::string name(program);
  Say(name + ": " + std::string(refusal) + "\nTry '" + name + " --help'.\n");
  return 2;
}

std::optional<int> Parse(CLI::App& app, int argc, const char* const* argv) {
  const std::string name = app.get_name();
  const auto refuse = [&name](const std::string& refusal) { return Refuse(name, refusal); };
  // Words it has no use for are left over rather than thrown at us in CLI11's own wording, so
  // that the refusal names the first of them as every program of ours does.
  app.allow_extras();
  const Words words = Prepare(app, argc, argv);
  // CLI11 reads the words from the back.
  std::vector<std::string> unread(words.words.rbegin(), words.words.rend());
  try {
    app.parse(unread);
    const std::vector<std::string> left = app.remaining();
    if (!left.empty()) return refuse(Leftover(app, left.front()));
    if (!words.refusal.empty()) return refuse(words.refusal);
    return std::nullopt;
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
    if (!left.empty()) return refuse(Leftover(app, left.front()));
    // A command missing from the words before the refused one may well come after it.
    const bool missing = dynamic_cast<const CLI::RequiredError*>(&error) != nullptr;
    if (missing && !words.refusal.empty()) return refuse(words.refusal);
    return refuse(Refusal(app, error));
  }
  Say(name + ": writing to standard output failed\n");
  return 1;
}

}  // namespace cli
