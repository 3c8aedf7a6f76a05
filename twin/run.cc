#include "twin/run.h"

#include <csignal>
#include <cstring>

#include "textio/stop_signals.h"
#include "textio/text_out.h"

namespace twin {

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

std::string TraceWriteFailure(std::string_view path, int error) {
  return "writing the trace " + std::string(path) + " failed: " + std::strerror(error);
}

std::string LogWriteFailure(int error) {
  return std::string("writing the log to standard error failed: ") + std::strerror(error);
}

}  // namespace twin
