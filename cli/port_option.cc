/*
 * Checks port names with one rule, PortProblem, so a name given by --port and one given by
 * TOLVIK_PORT are refused in the same words.
 */
#include "cli/port_option.h"

#include <cstdlib>

#include "cli/cli.h"
#include "cli/words.h"
#include "serial/com_name.h"

namespace cli {

std::string PortProblem(std::string_view name) {
  if (tolvik::serial::DevicePath(name)) return "";
  return "expected COMn (n from 1) or a path under /dev/, got " + cli::Quoted(name);
}

CLI::Option* AddPort(CLI::App& app, std::vector<std::string>& names, bool repeatable,
                     const std::string& help) {
  CLI::Option* option = app.add_option("--port", names, help)
                            ->type_name("NAME")
                            // One name to each --port: a word after it is no second port.
                            ->allow_extra_args(false)
                            ->check([](const std::string& name) { return PortProblem(name); });
  // When the option is not repeatable, a second --port is an error rather than one that CLI11
  // quietly keeps.
  if (!repeatable) option->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  return option;
}

std::optional<int> TakePortVariable(const CLI::App& app, std::vector<std::string>& names) {
  // A port named on the command line wins, and the variable is not read at all.
  if (app.count("--port") > 0) return std::nullopt;
  const char* value = std::getenv(kPortVariable);
  // An unset variable and an empty one are treated alike.
  if (value == nullptr || *value == '\0') return std::nullopt;
  if (const std::string problem = PortProblem(value); !problem.empty()) {
    return cli::Refuse(app.get_name(), std::string(kPortVariable) + ": " + problem);
  }
  // The variable names exactly one port, and it replaces whatever names held.
  names.assign(1, value);
  return std::nullopt;
}

}  // namespace cli
