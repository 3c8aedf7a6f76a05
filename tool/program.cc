#include "tool/program.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "cli/run.h"
#include "textio/stop_signals.h"
#include "textio/text_out.h"

namespace tool {

namespace {

void Say(const std::string& text) { textio::WriteStandardError(text); }

// The answer a person types: one line from standard input, read a byte at a time so that
// nothing after it is taken. A stop signal while waiting for it stops the run.
std::optional<std::string> Ask(std::string_view question) {
  if (textio::WriteStandardError(question) != 0) return std::nullopt;
  std::string line;
  while (true) {
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) {
      textio::StopIfSignalled();
      continue;
    }
    if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// All of text, at once; 0 or the errno of the write that failed.
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

int RunProgram(const Invocation& invocation, const tolvik::serial::Opener& opener,
               wire::Source& source, const std::string& program) {
  const bool terminal = ::isatty(STDIN_FILENO) != 0;
  // A run that never starts leaves no trace and no log.
  Prepared prepared = Prepare(invocation, terminal, program);
  if (prepared.refusal) {
    Say(prepared.refusal->err);
    return prepared.refusal->code;
  }
  Say(prepared.command->Notice());
  cli::Outputs outputs(program, source);
  if (const int code = outputs.Start(invocation.trace, invocation.log); code != 0) return code;

  Surroundings surroundings;
  surroundings.opener = opener;
  surroundings.input_is_terminal = terminal;
  surroundings.ask = Ask;
  surroundings.program = program;
  // A lost trace or log stops the run at its next checkpoint, as a stop signal does. Between
  // the bytes of a transfer the stop is only asked for: the transfer ends its byte and sends
  // the STOP itself, and the command then ends with CutShort.
  surroundings.checkpoint = Checkpoint(
      [&] {
        textio::StopIfSignalled();
        if (outputs.lost()) throw cli::OutputLost{};
      },
      [&] { return textio::StopSignal() != 0 || outputs.lost(); });

  Result result;
  bool cut_short = false;
  std::string cut_report;
  try {
    result = Run(invocation, *prepared.command, surroundings);
  } catch (const textio::Stopped&) {
    cut_short = true;
  } catch (const cli::OutputLost&) {
    cut_short = true;
  } catch (const CutShort& cut) {
    cut_short = true;
    cut_report = cut.report;
  }
  if (!cut_report.empty()) Say(program + ": " + cut_report);
  // The trace is closed before the result goes out: a result whose trace was lost is a failure.
  const bool whole = outputs.Close();
  // A signal or a lost output in the last transaction, after the last checkpoint, counts too.
  cut_short = cut_short || textio::StopSignal() != 0 || !whole;
  // Cut short, the code is the signal's, by which the process ends, or 1 for what was lost.
  int code = cut_short ? kExitOk : result.code;
  if (!whole) code = kExitFailed;
  if (!cut_short) {
    if (const int error = WriteAll(STDOUT_FILENO, result.out); error != 0) {
      Say("Error: writing the result to standard output failed: " +
          std::string(std::strerror(error)) + "\n");
      code = kExitFailed;
    }
    Say(result.err);
  }
  if (!outputs.Summarize()) code = kExitFailed;
  return code;
}

}  // namespace tool
