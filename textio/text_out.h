// Checked console output, shared by the driver and the programs. A console write that
// fails ends the program: the demonstration's rows mean nothing once some of them are lost.
#pragma once

#include <string>
#include <string_view>

namespace textio {

// A console read or write that failed. It travels up to main, so that whatever the run was
// writing (a trace) is closed on the way, and main reports it and ends with exit code 1.
struct IoFailure {
  std::string operation;  // "schrijven naar standaarduitvoer", in the program's words
  int error = 0;          // errno
};

// Throws IoFailure.
[[noreturn]] void FailIo(std::string_view operation, int error);

// Says it on standard output (which may be what failed) and on standard error, such as
// "I/O-fout bij schrijven naar standaarduitvoer: Broken pipe (errno 32)".
void Report(const IoFailure& failure);

// Writes all of text to standard error at once, unbuffered, for output a person asked for (a
// log) whose loss is a failure. Returns 0, or the errno of the write that failed; a stop signal
// that interrupts a write blocked on a slow reader fails it with EINTR.
int WriteStandardError(std::string_view text);

// The same for standard output, for what a program writes there once and whole (a help text).
int WriteStandardOutput(std::string_view text);

// Lines end in CR LF; a failed write throws IoFailure (the program ignores SIGPIPE, so a reader
// that went away is a failed write too). A terminal gets each line as it is written; a file or pipe
// gets them in blocks, when the block fills and at Flush(). A stop signal (stop_signals.h) that
// comes while a write is held up throws Stopped out of it.
class TextOut {
 public:
  explicit TextOut(int fd);
  ~TextOut();
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  void Write(std::string_view text);
  void Line(std::string_view text);
  void Flush();

 private:
  static constexpr size_t kBlock = 4096;
  int fd_;
  bool line_by_line_;
  std::string pending_;
};

// A program started with standard input, output or error closed would hand that number to the
// next file it opens (the port, a trace) and write its console text there. Each closed one gets
// /dev/null opened the wrong way round instead, so its use still fails as on a closed one.
void GuardStandardDescriptors();

// Standard output, made on first use. SetOut lets a test put its own writer in its place.
TextOut& Out();
void SetOut(TextOut* out);

}  // namespace textio
