/*
 * Builds the refusal messages for command-line words a program cannot use, each word quoted the
 * same way. Unexpected serves programs that take options only. CommandLeftover and NoCommand serve
 * programs with commands and share OneOf's comma-separated list.
 */
#include "cli/words.h"

namespace cli {

namespace {

std::string OneOf(std::string_view program, std::span<const std::string> commands) {
  std::string list;
  // For example, {"detect", "get"} gives "detect, get", and no commands give an empty list.
  for (const std::string& name : commands) list += (list.empty() ? "" : ", ") + name;
  return std::string(program) + " takes one of these: " + list;
}

}  // namespace

std::string Quoted(std::string_view word) { return "'" + std::string(word) + "'"; }

std::string Unexpected(std::string_view word, std::string_view program) {
  // A lone "--" is an argument, not an option. "--port=COM3" is named as '--port'.
  if (word.starts_with("--") && word != "--") {
    return "unknown option " + Quoted(word.substr(0, word.find('=')));
  }
  return "unexpected argument " + Quoted(word) + "; " + std::string(program) +
         " takes options only";
}

std::string CommandLeftover(std::string_view word, std::string_view program,
                            std::string_view command, std::span<const std::string> commands) {
  // Here a single dash also marks an option ("-x"), while lone "-" and "--" fall through as
  // arguments.
  if (word.starts_with("-") && word != "-" && word != "--") {
    return "unknown option " + Quoted(word.substr(0, word.find('=')));
  }
  // Once a command is chosen, any further word is one too many, not an unknown command.
  if (!command.empty()) {
    return "unexpected argument " + Quoted(word) + "; " + std::string(program) + " " +
           std::string(command) + " takes no more";
  }
  return "unknown command " + Quoted(word) + "; " + OneOf(program, commands);
}

std::string NoCommand(std::string_view program, std::span<const std::string> commands) {
  return "no command given; " + OneOf(program, commands);
}

}  // namespace cli
