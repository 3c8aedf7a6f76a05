// --port and TOLVIK_PORT, as the real programs read them: the option names the port to use (or,
// where it may be given more than once, the ports to try, in order), the variable names a
// default of one's own, and the program's built-in default holds when neither names one.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

inline constexpr char kPortVariable[] = "TOLVIK_PORT";

// "" when name denotes a port (COMn with n from 1, or a path under /dev/); otherwise why not.
std::string PortProblem(std::string_view name);

// Adds --port NAME to app; the names given land in names, in the order given. A name that
// denotes no port is refused as the command line is read, before any port is opened.
CLI::Option* AddPort(CLI::App& app, std::vector<std::string>& names, bool repeatable,
                     const std::string& help);

// After cli::Parse: when the command line named no port, the one TOLVIK_PORT names, if it is
// set and not empty. nullopt: go on. Otherwise the exit code, 2, after one line on standard
// error in the form cli::Parse refuses a word in.
std::optional<int> TakePortVariable(const CLI::App& app, std::vector<std::string>& names);

}  // namespace cli
