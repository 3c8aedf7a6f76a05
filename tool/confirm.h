// Whether a command that drives the bus may go on. Probes and writes can confuse chips, so a
// person at a terminal is asked first unless -y was given, and without a terminal to ask only
// -y lets the command run: a script has to say it means it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tool {

enum class Confirmation {
  kGoOn,    // -y: run without asking
  kAsk,     // a terminal and no -y: show the prompt, read the answer
  kRefuse,  // no terminal and no -y: run nothing, say RefusalText, a usage error
};

Confirmation Confirm(bool yes, bool input_is_terminal);

// The question, for standard error (standard output carries results only). action says what
// the command is about to do, in words that follow "This will", without a full stop:
// "probe addresses 0x08 to 0x77 on COM1". Ends in "[Y/n] ", without a newline.
std::string ConfirmPrompt(std::string_view action);

// Whether the answer read says go on: an empty line (Enter: the Y the prompt shows first), or
// one starting with y or Y. Anything else, and the end of input (nullopt), says no. Spaces
// around the answer count for nothing; a line end is the caller's to take off.
bool Confirmed(std::optional<std::string_view> answer);

// Why nothing ran, without "Error: " and newline, as every refusal here.
std::string_view RefusalText();   // kRefuse
std::string_view DeclinedText();  // the person said no

}  // namespace tool
