#include "tool/program.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "textio/stop_signals.h"
#include "textio/text_out.h"
#include "twin/run.h"
#include "twin/summary.h"
#include "twin/trace_file.h"

namespace tool {

namespace {

// Thrown at a checkpoint once the trace or the log has failed.
struct OutputLost {};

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

int RunProgram(const Invocation& invocation, const tolvik::serial::Opener& opener, twin::Wire& wire,
               const std::string& program) {
  const bool terminal = ::isatty(STDIN_FILENO) != 0;
  // A run that never starts leaves no trace and no log.
  if (const std::optional<Result> refused = Refusal(invocation, terminal, program)) {
    Say(refused->err);
    return refused->code;
  }
  twin::TraceFile trace;
  if (!invocation.trace.empty()) {
    if (const std::string error = trace.Open(invocation.trace); !error.empty()) {
      Say(program + ": " + error + "\n");
      return kExitUsage;
    }
    wire.StartTrace(trace.stream());
  }
  // The first failure is kept and every line after it dropped; the run stops at its next
  // checkpoint. A stop signal that cuts a write to a slow reader short is no failure: the run
  // stops for the signal.
  int log_error = 0;
  if (invocation.log) {
    wire.SetTransactionObserver([&log_error](const tolvik::wire::Transaction& transaction) {
      if (log_error != 0) return;
      const int error = textio::WriteStandardError(Format(transaction) + "\n");
      if (error != EINTR || textio::StopSignal() == 0) log_error = error;
    });
  }
  const auto lost = [&] { return log_error != 0 || trace.error() != 0; };

  Surroundings surroundings;
  surroundings.opener = opener;
  surroundings.input_is_terminal = terminal;
  surroundings.ask = Ask;
  surroundings.program = program;
  // Between the bytes of a transfer the stop is only asked for: the transfer ends its byte and
  // sends the STOP itself, and the command then ends with CutShort.
  surroundings.checkpoint = Checkpoint(
      [&] {
        textio::StopIfSignalled();
        if (lost()) throw OutputLost{};
      },
      [&] { return textio::StopSignal() != 0 || lost(); });

  Result result;
  bool cut_short = false;
  std::string cut_report;
  try {
    result = Run(invocation, surroundings);
  } catch (const textio::Stopped&) {
    cut_short = true;
  } catch (const OutputLost&) {
    cut_short = true;
  } catch (const CutShort& cut) {
    cut_short = true;
    cut_report = cut.report;
  }
  // The last transaction's log line and steps, which a view of the wire may still hold.
  wire.Flush();
  // A signal or a failed write in the last transaction, after the last checkpoint, counts too.
  cut_short = cut_short || textio::StopSignal() != 0 || lost();

  int code = result.code;
  if (!cut_report.empty()) Say(program + ": " + cut_report);
  if (cut_short) {
    code = kExitOk;  // a stop signal ends the process by that signal instead
    if (log_error != 0) {
      Say(program + ": " + twin::LogWriteFailure(log_error) + "\n");
      code = kExitFailed;
    }
  }
  const bool trace_failed = trace.is_open() && !trace.Close();
  if (trace_failed) {
    Say(program + ": " + twin::TraceWriteFailure(invocation.trace, trace.error()) + "\n");
    code = kExitFailed;
  }
  if (!cut_short && !trace_failed) {
    if (const int error = WriteAll(STDOUT_FILENO, result.out); error != 0) {
      Say("Error: writing the result to standard output failed: " +
          std::string(std::strerror(error)) + "\n");
      code = kExitFailed;
    }
    Say(result.err);
  }
  if (invocation.log && log_error == 0) {
    if (const int error = textio::WriteStandardError(twin::Summary(wire.monitor(), program));
        error != 0) {
      Say(program + ": " + twin::LogWriteFailure(error) + "\n");
      code = kExitFailed;
    }
  }
  return code;
}

}  // namespace tool
