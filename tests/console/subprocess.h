// Runs a program with its standard streams set up as a test needs them, and collects what it
// wrote and how it ended.
#pragma once

#include <string>
#include <vector>

namespace console_test {

enum class Output {
  kCapture,     // a file, read back afterwards
  kDevFull,     // every write fails with ENOSPC
  kClosed,      // no descriptor 1 at all
  kBrokenPipe,  // a pipe whose reader is gone before the program starts
};

struct Streams {
  std::string input;       // what standard input holds, from a file
  std::string input_path;  // when set, standard input is this path opened for reading instead
  bool input_closed = false;
  Output output = Output::kCapture;
  bool error_reader_gone = false;  // standard error a pipe whose reader is gone, not captured
};

struct Outcome {
  bool exited = false;  // false: killed by a signal
  int exit_code = -1;
  int signal = 0;
  std::string out;  // empty unless captured
  std::string err;
};

Outcome Run(const std::string& program, const std::vector<std::string>& args,
            const Streams& streams = {});

std::string ReadFile(const std::string& path);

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

}  // namespace console_test
