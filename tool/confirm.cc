#include "tool/confirm.h"

namespace tool {

Confirmation Confirm(bool yes, bool input_is_terminal) {
  if (yes) return Confirmation::kGoOn;
  return input_is_terminal ? Confirmation::kAsk : Confirmation::kRefuse;
}

std::string ConfirmPrompt(std::string_view action) {
  return "Warning: this can confuse the chips on the bus, lose data or worse.\n"
         "This will " +
         std::string(action) + ".\nGo on? [Y/n] ";
}

bool Confirmed(std::optional<std::string_view> answer) {
  if (!answer) return false;
  std::string_view word = *answer;
  while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.remove_prefix(1);
  while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.remove_suffix(1);
  return word.empty() || word.front() == 'y' || word.front() == 'Y';
}

std::string_view RefusalText() {
  return "not run: there is no terminal to ask for confirmation; give -y to run without asking";
}

std::string_view DeclinedText() { return "not run: not confirmed"; }

}  // namespace tool
