#include "cli/words.h"

namespace cli {

std::string Quoted(std::string_view word) { return "'" + std::string(word) + "'"; }

std::string Unexpected(std::string_view word, std::string_view program) {
  if (word.starts_with("--") && word != "--") {
    return "unknown option " + Quoted(word.substr(0, word.find('=')));
  }
  return "unexpected argument " + Quoted(word) + "; " + std::string(program) +
         " takes options only";
}

}  // namespace cli
