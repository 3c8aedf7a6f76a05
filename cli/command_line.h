// A twin's command line, read by CLI11: every option as "--name value" or "--name=value", each
// applied as it is read, and for the first word that cannot be used one refusal, worded alike by
// every twin and by the test harness. The help is CLI11's, made from the options.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

class CommandLine {
 public:
  // program names the program in its refusals and its help; about opens the help.
  CommandLine(std::string program, const std::string& about);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // What an option does with its value: "" when it took it, else what is wrong with it.
  using Take = std::function<std::string(std::string_view value)>;

  enum class Times { kOnce, kRepeatable };

  // An option with a value, shown as "name value_name" in the help. A second one of an option
  // that is given once is refused as "name given twice".
  void AddValue(const std::string& name, const std::string& value_name, const std::string& help,
                Times times, Take take);

  // An option with no value: given is set when it is there; "name=..." is refused.
  void AddFlag(const std::string& name, const std::string& help, bool& given);

  // Reads the words after the program name. Returns "" when every word was used, else the
  // refusal of the first one that was not. Options before it stay applied: a caller that must
  // keep what it had on a refusal reads into a copy.
  std::string Parse(std::span<const std::string_view> words);
  std::string Parse(std::span<const std::string> words);

  std::string Help() const { return app_.help(); }

 private:
  struct Value {
    Times times;
    Take take;
    int seen = 0;
  };

  // The word CLI11 has just read: for a flag, the word that named it.
  const std::string& LastRead() const;
  // Whether the option CLI11 has just read, with value, was named "--name=" with nothing after
  // the "=", so that value is the next word.
  bool NamedEmpty(std::string_view value) const;
  // Applies what CLI11 read as the value; throws the refusal.
  void Read(const std::string& name, Value& option, const std::string& value);
  // The refusal of value, or "".
  std::string Apply(const std::string& name, Value& option, std::string_view value);
  // The refusal for an option CLI11 found no value for, at the end of the words.
  std::string NoValue(const std::string& last_word, const CLI::Error& error);

  CLI::App app_;
  std::string program_;
  std::map<std::string, Value> values_;
  // The words, and those CLI11 has still to read, last word first: CLI11 takes them from the
  // back as it reads, so the words read so far are the first words_.size() - unread_.size().
  std::vector<std::string> words_;
  std::vector<std::string> unread_;
};

}  // namespace cli
