// How a refusal shows the words of a command line it is about, the same in every program.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace cli {

// The word as a refusal shows it: 'word'.
std::string Quoted(std::string_view word);

// The refusal of a word program has no use for: "unknown option '--name'" for a word that looks
// like an option (named without any "=value" it carries), else "unexpected argument 'word';
// program takes options only".
std::string Unexpected(std::string_view word, std::string_view program);

// The same for a program that takes one of commands: "unknown option '--name'" (or '-x') for a
// word that looks like an option; with no command given, "unknown command 'word'; program takes
// one of these: detect, get"; after command, "unexpected argument 'word'; program command takes
// no more".
std::string CommandLeftover(std::string_view word, std::string_view program,
                            std::string_view command, std::span<const std::string> commands);

// A program that takes one of commands, given none: "no command given; program takes one of
// these: detect, get".
std::string NoCommand(std::string_view program, std::span<const std::string> commands);

}  // namespace cli
