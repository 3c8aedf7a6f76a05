#include "cli/run.h"

#include <csignal>
#include <cstring>
#include <utility>

#include "textio/stop_signals.h"
#include "textio/text_out.h"
#include "wire/summary.h"

namespace cli {

namespace {

std::string TraceWriteFailure(std::string_view path, int error) {
  return "writing the trace " + std::string(path) + " failed: " + std::strerror(error);
}

std::string LogWriteFailure(int error) {
  return std::string("writing the log to standard error failed: ") + std::strerror(error);
}

}  // namespace

int Run(const ReadCommandLine& read_command_line, const std::function<int()>& body) {
  textio::GuardStandardDescriptors();
  std::signal(SIGPIPE, SIG_IGN);
  if (const std::optional<int> code = read_command_line()) return *code;

  textio::CatchStopSignals();
  const int code = body();
  if (const int signal = textio::StopSignal(); signal != 0) textio::EndBySignal(signal);
  return code;
}

int ShowHelp(std::string_view program, std::string_view help) {
  if (textio::WriteStandardOutput(help) == 0) return 0;
  textio::WriteStandardError(std::string(program) +
                             ": writing the help to standard output failed\n");
  return 1;
}

Outputs::Outputs(std::string program, wire::Source& source)
    : program_(std::move(program)), source_(source) {}

int Outputs::Start(const std::string& trace_path, bool log) {
  if (!trace_path.empty()) {
    if (const std::string error = trace_.Open(trace_path); !error.empty()) {
      Say(error);
      return 2;
    }
    trace_path_ = trace_path;
    trace_.OnFailure([this](int) { Lose(Output::kTrace); });
    source_.StartTrace(trace_.stream());
  }
  if (log) {
    logging_ = true;
    source_.SetTransactionObserver([this](const tolvik::wire::Transaction& transaction) {
      Log(tolvik::wire::Format(transaction) + "\n");
    });
  }
  return 0;
}

void Outputs::Log(const std::string& line) {
  // Once the summary is out, the log is whole: a window program's board may still be driven.
  if (log_error_ != 0 || summarized_) return;
  const int error = textio::WriteStandardError(line);
  // A stop signal that cuts a write to a slow reader short is no loss: the run stops for the
  // signal, and the summary still ends the log.
  if (error == 0 || (error == EINTR && textio::StopSignal() != 0)) return;
  log_error_ = error;
  Lose(Output::kLog);
}

void Outputs::Lose(Output output) {
  if (!closed_ && on_loss_) on_loss_(output);
}

void Outputs::Flush() {
  if (trace_.is_open()) trace_.Flush();
}

bool Outputs::Close() {
  if (closed_) return !lost();
  // What comes out of the wire from here on is written as far as it goes, but stops nothing:
  // the run is over.
  closed_ = true;
  source_.Flush();
  const bool trace_whole = !trace_.is_open() || trace_.Close();
  if (log_error_ != 0) Say(LogWriteFailure(log_error_));
  if (!trace_whole) Say(TraceWriteFailure(trace_path_, trace_.error()));
  return log_error_ == 0 && trace_whole;
}

bool Outputs::Summarize() {
  if (summarized_) return !summary_failed_;
  summarized_ = true;
  if (!logging_ || log_error_ != 0) return true;
  if (const int error = textio::WriteStandardError(wire::Summary(source_.monitor(), program_));
      error != 0) {
    summary_failed_ = true;
    Say(LogWriteFailure(error));
  }
  return !summary_failed_;
}

int Outputs::Finish(int code) {
  const bool closed = Close();
  const bool summarized = Summarize();
  return closed && summarized ? code : 1;
}

void Outputs::Say(const std::string& what) const {
  textio::WriteStandardError(program_ + ": " + what + "\n");
}

}  // namespace cli
