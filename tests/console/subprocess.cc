/*
 * Runs a program in a forked child whose standard input comes from a temporary file, a given path
 * or nothing, and whose output and error go to temporary files, /dev/full, a closed descriptor or
 * a pipe whose reader is gone. It then waits for the child and returns its exit code or signal
 * together with the captured text. TempPath makes a unique file with mkstemp and removes it on
 * destruction, so Run keeps its three paths alive until the outputs have been read.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace console_test {

namespace {

std::string TempDir() {
  // An unset or empty TMPDIR falls back to /tmp.
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TempPath::TempPath(const std::string& stem) {
  std::string pattern = TempDir() + "/" + stem + "-XXXXXX";
  // mkstemp fills in the XXXXXX in place, which is why it gets the string's own buffer.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  path_ = pattern;
}

TempPath::~TempPath() { ::unlink(path_.c_str()); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Outcome Run(const std::string& program, const std::vector<std::string>& args,
            const Streams& streams) {
  TempPath input("stdin");
  TempPath output("stdout");
  TempPath error("stderr");
  WriteFile(input.path(), streams.input);

  int pipe_ends[2] = {-1, -1};
  // The read end is closed before the fork, so every write to this pipe fails with EPIPE; standard
  // output and standard error share the one pipe.
  if (streams.output == Output::kBrokenPipe || streams.error_reader_gone) {
    if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    ::close(pipe_ends[0]);
  }

  // execv needs mutable char pointers, so the strings are copied and kept alive, and the whole
  // array is built before the fork.
  std::vector<char*> argv;
  std::string name = program;
  argv.push_back(name.data());
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    auto onto = [](const char* path, int flags, int fd) {
      const int opened = ::open(path, flags, 0600);
      if (opened < 0 || ::dup2(opened, fd) < 0) ::_exit(127);
      ::close(opened);
    };
    if (streams.input_closed) {
      ::close(STDIN_FILENO);
    } else {
      const std::string& in = streams.input_path.empty() ? input.path() : streams.input_path;
      onto(in.c_str(), O_RDONLY, STDIN_FILENO);
    }
    switch (streams.output) {
      case Output::kCapture:
        onto(output.path().c_str(), O_WRONLY | O_TRUNC, STDOUT_FILENO);
        break;
      case Output::kDevFull:
        onto("/dev/full", O_WRONLY, STDOUT_FILENO);
        break;
      case Output::kClosed:
        ::close(STDOUT_FILENO);
        break;
      case Output::kBrokenPipe:
        if (::dup2(pipe_ends[1], STDOUT_FILENO) < 0) ::_exit(127);
        break;
    }
    if (streams.error_reader_gone) {
      if (::dup2(pipe_ends[1], STDERR_FILENO) < 0) ::_exit(127);
    } else {
      onto(error.path().c_str(), O_WRONLY | O_TRUNC, STDERR_FILENO);
    }
    // The write end is closed only when it did not itself land on descriptors 0 to 2.
    if (pipe_ends[1] > STDERR_FILENO) ::close(pipe_ends[1]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);

  int status = 0;
  // The wait is repeated when a signal interrupts it, so that the child's status is not lost.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Outcome outcome;
  outcome.exited = WIFEXITED(status);
  outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // Standard output is read back only when it went to the capture file.
  if (streams.output == Output::kCapture) outcome.out = ReadFile(output.path());
  outcome.err = ReadFile(error.path());
  return outcome;
}

}  // namespace console_test
