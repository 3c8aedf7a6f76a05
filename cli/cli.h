// What every program does with its command line, read by CLI11: the same answers to --help,
// --version and a word it does not know, before the program touches anything.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string_view>

namespace cli {

// The project's version, as --version shows it.
std::string_view Version();

// Adds --version to app, which shows "<name> <version>".
void AddVersion(CLI::App& app);

// Reads argv with app. nullopt: go on. Otherwise the exit code to end with at once: --help and
// --version print on standard output and give 0 (1 when standard output fails); anything
// refused is one line on standard error, a hint at --help, and 2. Nothing else is printed. A
// word the app does not take is refused as Unexpected (cli/words.h) words it.
std::optional<int> Parse(CLI::App& app, int argc, const char* const* argv);

// Says refusal as Parse refuses a word, "<program>: <refusal>" and a hint at --help, on standard
// error, for what a program finds wrong once the words are read; returns 2, the exit code.
int Refuse(std::string_view program, std::string_view refusal);

}  // namespace cli
