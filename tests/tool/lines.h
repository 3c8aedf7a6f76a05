// Command lines as the tests write them: words split at single spaces, and the row of the
// command a line names.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tool/command.h"

namespace tool_test {

inline std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  while (!line.empty()) {
    const size_t space = line.find(' ');
    if (space != 0) words.emplace_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return words;
}

inline const tool::CommandRow& RowOf(const std::string& name) {
  for (const tool::CommandRow* row : tool::Commands()) {
    if (name == row->name) return *row;
  }
  throw std::invalid_argument("no command " + name);
}

}  // namespace tool_test
