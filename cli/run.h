// How every program's main runs around the part that is its own, the real programs and their
// twins alike: the standard descriptors and the stop signals, and what a run writes beside its
// result (the trace, the log and its summary, the first of them to fail).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "wire/port_view.h"
#include "wire/trace_file.h"

namespace cli {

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

// Writes a program's help on standard output: 0, or 1 with a line on standard error when it
// could not be written.
int ShowHelp(std::string_view program, std::string_view help);

// Thrown where output the person asked for (the trace, the log) can no longer be written, by a
// run that stops there: the run ends at that point, as it does for a console write that fails.
struct OutputLost {};

// What a program writes beside its result, made from the wire it sees (the board's, or its own
// view of a real port): the trace and the log as the person asked for them. The first write of
// either that fails is kept, everything after it on that output dropped, and the run told, so
// that it stops: output asked for and lost is a failure, never a run that looks whole.
class Outputs {
 public:
  // program opens every line said; source must outlive the outputs.
  Outputs(std::string program, wire::Source& source);
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // What the person asked for, started: the waveform on trace_path emptied, unless empty, and
  // with log each transaction a line on standard error from now on, the summary at the end.
  // Returns 0, or 2 once it has said why the trace's file was refused: the run does not start.
  int Start(const std::string& trace_path, bool log);

  enum class Output { kTrace, kLog };
  // Called once for each output, at its first failed write, once the loss is kept; it may throw
  // to stop the run right there, out of whatever was writing. A loss of the trace is told from
  // inside the trace's own writing, where the trace must not be closed. Without it the run asks
  // lost() at points of its own.
  void OnLoss(std::function<void(Output lost)> lost) { on_loss_ = std::move(lost); }
  bool lost() const { return log_error_ != 0 || trace_.error() != 0; }

  // Writes out what the trace holds, whenever control goes back to the person (who may stop
  // the program and open the file).
  void Flush();

  // The end, in this order, for a program that writes its result in between; each step is
  // done once, and asked again says how it went. Close tells what the wire still holds back,
  // closes the trace and says each loss: false when anything was lost. Summarize writes the
  // log's summary unless the log was lost: false when it could not be written.
  bool Close();
  bool Summarize();
  // Both: code, or 1 when anything failed.
  int Finish(int code);

 private:
  void Log(const std::string& line);
  void Lose(Output output);
  void Say(const std::string& what) const;

  std::string program_;
  wire::Source& source_;
  wire::TraceFile trace_;
  std::string trace_path_;
  bool logging_ = false;
  int log_error_ = 0;
  bool closed_ = false;
  bool summarized_ = false;
  bool summary_failed_ = false;
  std::function<void(Output)> on_loss_;
};

}  // namespace cli
