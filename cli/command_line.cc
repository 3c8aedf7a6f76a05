#include "cli/command_line.h"

#include <stdexcept>
#include <utility>

#include "cli/words.h"

namespace cli {

namespace {

// What an option throws when it refuses what it read: the reading ends there.
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

CommandLine::CommandLine(std::string program, const std::string& about)
    : app_(about, program), program_(std::move(program)) {
  // --help, where a program has it, is an option like the others, read in its turn; CLI11's own
  // would win over a wrong word after it, and take -h as well.
  app_.set_help_flag();
  // A word no option takes is left over, in order, for the refusal to name.
  app_.allow_extras();
  // Room for the longest option and its value, "--absent expander|converter".
  app_.get_formatter()->column_width(31);
}

void CommandLine::AddValue(const std::string& name, const std::string& value_name,
                           const std::string& help, Times times, Take take) {
  Value& option = values_[name];
  option = Value{times, std::move(take)};
  app_.add_option(
          name,
          [this, name, &option](const CLI::results_t& results) {
            // Read one at a time, so there is one value.
            Read(name, option, results.front());
            return true;
          },
          help)
      ->type_name(value_name)
      ->trigger_on_parse();
}

void CommandLine::AddFlag(const std::string& name, const std::string& help, bool& given) {
  app_.add_option(
          name,
          [this, name, &given](const CLI::results_t&) {
            // CLI11 lets "--name=yes" (and "--name=no") through as a flag's value.
            if (LastRead() != name) throw Refused(name + " takes no value");
            given = true;
            return true;
          },
          help)
      ->expected(0)
      ->trigger_on_parse();
}

std::string CommandLine::Parse(std::span<const std::string_view> words) {
  const std::vector<std::string> copies(words.begin(), words.end());
  return Parse(std::span<const std::string>(copies));
}

std::string CommandLine::Parse(std::span<const std::string> words) {
  for (auto& [name, option] : values_) option.seen = 0;
  words_.assign(words.begin(), words.end());
  unread_.assign(words_.rbegin(), words_.rend());
  std::string refusal;
  try {
    app_.parse(unread_);
  } catch (const Refused& refused) {
    refusal = refused.what();
  } catch (const CLI::ArgumentMismatch& error) {
    // The one mismatch these options can meet: no word left for a value.
    refusal = NoValue(words_.back(), error);
  } catch (const CLI::ParseError& error) {
    refusal = error.what();
  }
  // Whatever ended the reading, a word left over came before it.
  if (const std::vector<std::string> left = app_.remaining(); !left.empty()) {
    return cli::Unexpected(left.front(), program_);
  }
  return refusal;
}

const std::string& CommandLine::LastRead() const {
  return words_[words_.size() - unread_.size() - 1];
}

bool CommandLine::NamedEmpty(std::string_view value) const {
  const size_t read = words_.size() - unread_.size();
  // "--name=value" is one word and never the value itself; "--name value" are two, the
  // second the value, and so are "--name=" and the next word.
  return read >= 2 && words_[read - 1] == value && words_[read - 2].ends_with('=');
}

void CommandLine::Read(const std::string& name, Value& option, const std::string& value) {
  // CLI11 reads "--name=" as "--name" and takes the next word for the value; here the value
  // is empty, and the next word is read on its own.
  const bool empty = NamedEmpty(value);
  if (std::string refusal = Apply(name, option, empty ? "" : value); !refusal.empty()) {
    throw Refused(refusal);
  }
  if (empty) unread_.push_back(value);
}

std::string CommandLine::Apply(const std::string& name, Value& option, std::string_view value) {
  if (option.times == Times::kOnce && option.seen++ > 0) return name + " given twice";
  return option.take(value);
}

std::string CommandLine::NoValue(const std::string& last_word, const CLI::Error& error) {
  // The last word named the option: "--name", or "--name=" with nothing after the "=".
  const bool empty = last_word.ends_with('=');
  const std::string name = empty ? last_word.substr(0, last_word.size() - 1) : last_word;
  const auto found = values_.find(name);
  if (found == values_.end()) return error.what();
  if (!empty) return name + " needs a value";
  return Apply(name, found->second, "");
}

}  // namespace cli
