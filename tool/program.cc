#include "tool/program.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "cli/run.h"
#include "i2cdev/place.h"
#include "textio/stop_signals.h"
#include "textio/text_out.h"

namespace tool {

namespace {

void Say(std::string_view text) {
  if (!text.empty()) textio::WriteStandardError(std::string(text));
}

// The answer a person types: one line from standard input with its line end, read a byte at a
// time so that nothing after it is taken. A stop signal while waiting for it stops the run.
std::string Ask(std::string_view question) {
  Say(question);
  std::string line;
  while (true) {
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) {
      textio::StopIfSignalled();
      continue;
    }
    if (n <= 0) return line;
    line += c;
    if (c == '\n') return line;
  }
}

// All of text; 0 or the errno of the write that failed.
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

// Thrown at a checkpoint once standard output can no longer be written.
struct OutputFailed {};

}  // namespace

int RunProgram(const Invocation& invocation, const tolvik::serial::Opener& opener,
               wire::Source& source, const std::string& program) {
  const bool terminal = ::isatty(STDIN_FILENO) != 0;
  // A run that never starts leaves no trace and no log.
  Prepared prepared = Prepare(invocation, terminal);
  if (prepared.settled) {
    if (!prepared.out.empty() && WriteAll(STDOUT_FILENO, prepared.out) != 0) return kExitFailed;
    Say(prepared.settled->err);
    return prepared.settled->code;
  }
  cli::Outputs outputs(program, source);
  if (const int code = outputs.Start(invocation.trace, invocation.log); code != 0) return code;

  int output_error = 0;
  Surroundings surroundings;
  surroundings.opener = opener;
  surroundings.served = i2cdev::DoorDirectory();
  surroundings.input_is_terminal = terminal;
  surroundings.program = program;
  // Results go out as they come, a row at a time, so that a slow port shows its progress. What
  // is said is said between transactions: the log first tells the one the wire still holds
  // back, so that each line comes after the transaction it is about.
  surroundings.ask = [&source](std::string_view question) {
    source.Flush();
    return Ask(question);
  };
  surroundings.out = [&output_error, &source](std::string_view text) {
    source.Flush();
    if (output_error == 0) output_error = WriteAll(STDOUT_FILENO, text);
  };
  surroundings.err = [&source](std::string_view text) {
    source.Flush();
    Say(text);
  };
  // A lost trace, log or standard output stops the run at its next checkpoint, as a stop
  // signal does. Between the bytes of a transaction the stop is only asked for: the
  // transaction ends its byte and sends the STOP itself, and the command then ends with
  // CutShort.
  surroundings.checkpoint = Checkpoint(
      [&] {
        textio::StopIfSignalled();
        if (outputs.lost()) throw cli::OutputLost{};
        if (output_error != 0) throw OutputFailed{};
      },
      [&] { return textio::StopSignal() != 0 || outputs.lost() || output_error != 0; });

  int code = kExitOk;
  bool cut_short = false;
  std::string cut_report;
  try {
    code = Run(invocation, *prepared.command, surroundings);
  } catch (const textio::Stopped&) {
    cut_short = true;
  } catch (const cli::OutputLost&) {
    cut_short = true;
  } catch (const OutputFailed&) {
    cut_short = true;
  } catch (const CutShort& cut) {
    cut_short = true;
    cut_report = cut.report;
  }
  if (!cut_report.empty()) Say(program + ": " + cut_report);
  const bool whole = outputs.Close();
  // Cut short by a signal, the code is the signal's, by which the process ends.
  if (cut_short || textio::StopSignal() != 0) code = kExitOk;
  if (!whole) code = kExitFailed;
  if (output_error != 0) {
    Say("Error: writing the result to standard output failed: " +
        std::string(std::strerror(output_error)) + "\n");
    code = kExitFailed;
  }
  if (!outputs.Summarize()) code = kExitFailed;
  return code;
}

}  // namespace tool
