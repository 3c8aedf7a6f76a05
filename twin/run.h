// How every twin's main runs, around the part that is its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace twin {

// Reads the command line: nullopt to go on, or the exit code to end with at once (the help, a
// refused word).
using ReadCommandLine = std::function<std::optional<int>()>;

// Guards the standard descriptors and ignores SIGPIPE before anything else, so that a closed
// descriptor never becomes the trace and a reader that went away is a failed write rather than
// death by signal, even for the help. Then reads the command line, and only once the run is
// certain catches the stop signals and runs body. A stop signal that came, even after the
// body's last wait, ends the process by that signal once body has finished what it writes:
// whoever sent it sees that it was obeyed. Otherwise returns body's code.
int Run(const ReadCommandLine& read_command_line, const std::function<int()>& body);

// Writes a twin's help on standard output: 0, or 1 with a line on standard error when it
// could not be written.
int ShowHelp(std::string_view program, std::string_view help);

// What a twin says when output the person asked for is lost on the way.
std::string TraceWriteFailure(std::string_view path, int error);
std::string LogWriteFailure(int error);

}  // namespace twin
