// Runs a program with its standard streams set up as a test needs them, and collects what it
// wrote and how it ended.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace console_test {

enum class Output {
  kCapture,     // a file, read back afterwards
  kDevFull,     // every write fails with ENOSPC
  kClosed,      // no descriptor at all
  kBrokenPipe,  // a pipe whose reader is gone before the program starts
};

struct Streams {
  std::string input;       // what standard input holds, from a file
  std::string input_path;  // when set, standard input is this path opened for reading instead
  bool input_closed = false;
  // Standard input a pipe that Process::Type writes to while the program runs; closed by Wait.
  bool input_pipe = false;
  Output output = Output::kCapture;
  Output error = Output::kCapture;
  // Above 0: no file may grow past this many bytes, and SIGXFSZ is ignored, so the write that
  // would go past it fails with EFBIG ("File too large").
  long long file_size_limit = 0;
  // The folder the program runs in; empty for the test's own. The program's path must then be
  // absolute.
  std::string folder;
  // Each name set to its value, or taken out of the environment for nullopt.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
};

struct Outcome {
  bool exited = false;  // false: killed by a signal
  int exit_code = -1;
  int signal = 0;
  std::string out;  // empty unless captured
  std::string err;
};

// A fresh path in the test's temporary directory; the file is removed with the object.
class TempPath {
 public:
  explicit TempPath(const std::string& stem);
  ~TempPath();
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A fresh folder in the test's temporary directory, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::string& stem);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A program started and still running, until Wait.
class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& args,
          const Streams& streams = {});
  // Kills a process that was never waited for, so that no test leaves one behind.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Where standard error goes while it is captured, to watch it as the program runs.
  const std::string& error_path() const { return error_.path(); }
  // Into the input pipe (Streams::input_pipe).
  void Type(const std::string& text);
  // Returns once the process sleeps with all it was typed read: blocked waiting for more input,
  // when the only thing it ever blocks on is its input. False when it ended first, or did not
  // get there within a minute.
  bool WaitUntilWaiting();
  // Returns once path holds text, or false when the process ended first or a minute passed.
  bool WaitUntilFileHas(const std::string& path, const std::string& text);
  void Signal(int signal);
  // Closes the input pipe and waits for the end.
  Outcome Wait();

 private:
  bool Alive() const;

  TempPath input_{"stdin"};
  TempPath output_{"stdout"};
  TempPath error_{"stderr"};
  Streams streams_;
  pid_t pid_ = -1;
  int typing_ = -1;
};

Outcome Run(const std::string& program, const std::vector<std::string>& args,
            const Streams& streams = {});

std::string ReadFile(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> ListFolder(const std::string& path);

}  // namespace console_test
