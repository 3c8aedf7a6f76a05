/*
 * Starts a program for a test and collects how it ended. Everything the child needs (argv,
 * environment, paths) is built before fork, because between fork and exec the child only makes
 * async-signal-safe calls. The child's standard streams are wired as Streams asks, and captured
 * output goes to TempPath files that Wait reads back after reaping the child. Alive and
 * WaitUntilWaiting read /proc to see the child's state without reaping it. Wait must come last; if
 * it is never called, the destructor kills the child and reaps it.
 */
#include "tests/support/subprocess.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <thread>

// The parent's environment, walked by Environment.
extern char** environ;

namespace console_test {

namespace {

std::string TempRoot() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The parent's environment with the changes, made before the fork: the child may only make
// async-signal-safe calls.
std::vector<std::string> Environment(const Streams& streams) {
  std::vector<std::string> result;
  // Each entry named in the changes is dropped, whether the change sets it or removes it; for
  // example, a change {"PATH", nullopt} drops PATH=/bin and the loop below adds nothing back for
  // it.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool changed = false;
    for (const auto& change : streams.environment) changed = changed || change.first == name;
    if (!changed) result.push_back(text);
  }
  for (const auto& [name, value] : streams.environment) {
    if (value) result.push_back(name + "=" + *value);
  }
  return result;
}

// Polls a condition about a running process, which has a minute to get there.
template <typename Condition>
bool Within(Condition condition, const std::function<bool()>& alive) {
  // The condition is tested before liveness, so a condition met just as the process ends still
  // counts. The poll interval is 2 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    if (!alive()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace

TempPath::TempPath(const std::string& stem) {
  std::string pattern = TempRoot() + "/" + stem + "-XXXXXX";
  // mkstemp fills in the XXXXXX in place and creates the file with mode 0600. Only the name is
  // kept; the file stays until the destructor unlinks it.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  path_ = pattern;
}

TempPath::~TempPath() { ::unlink(path_.c_str()); }

TempDir::TempDir(const std::string& stem) {
  std::string pattern = TempRoot() + "/" + stem + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no defined order, so the names are sorted.
  std::sort(names.begin(), names.end());
  return names;
}

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const Streams& streams)
    : streams_(streams) {
  // The input file is written even when input_path, a pipe or a closed input replaces it.
  WriteFile(input_.path(), streams.input);

  int gone_reader[2] = {-1, -1};
  if (streams.output == Output::kBrokenPipe || streams.error == Output::kBrokenPipe) {
    // The read end is closed at once, so the child's writes to the write end meet a pipe with no
    // reader (EPIPE or SIGPIPE).
    if (::pipe(gone_reader) != 0) throw std::runtime_error("pipe failed");
    ::close(gone_reader[0]);
  }
  int typed[2] = {-1, -1};
  // With O_CLOEXEC neither end survives exec on its own number; only the dup2 copy on descriptor 0
  // does, because dup2 does not carry the flag.
  if (streams.input_pipe && ::pipe2(typed, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  std::vector<char*> argv;
  // argv[0] is also the path given to execve, so there is no PATH search.
  std::string name = program;
  argv.push_back(name.data());
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = Environment(streams);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string output = output_.path();
  const std::string error = error_.path();
  const std::string input = streams.input_path.empty() ? input_.path() : streams.input_path;

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec.
    auto onto = [](const char* path, int flags, int fd) {
      // The capture files already exist as TempPaths, so O_TRUNC without O_CREAT is enough. Any
      // failure ends the child with 127.
      const int opened = ::open(path, flags, 0600);
      if (opened < 0 || ::dup2(opened, fd) < 0) ::_exit(127);
      ::close(opened);
    };
    auto stream = [&](Output kind, const std::string& capture, int fd) {
      switch (kind) {
        case Output::kCapture:
          onto(capture.c_str(), O_WRONLY | O_TRUNC, fd);
          break;
        case Output::kDevFull:
          onto("/dev/full", O_WRONLY, fd);
          break;
        case Output::kClosed:
          ::close(fd);
          break;
        case Output::kBrokenPipe:
          if (::dup2(gone_reader[1], fd) < 0) ::_exit(127);
          break;
      }
    };
    if (streams.input_closed) {
      ::close(STDIN_FILENO);
    } else if (streams.input_pipe) {
      if (::dup2(typed[0], STDIN_FILENO) < 0) ::_exit(127);
    } else {
      onto(input.c_str(), O_RDONLY, STDIN_FILENO);
    }
    stream(streams.output, output, STDOUT_FILENO);
    stream(streams.error, error, STDERR_FILENO);
    // The extra copy of the write end is closed unless it is itself one of the standard
    // descriptors.
    if (gone_reader[1] > STDERR_FILENO) ::close(gone_reader[1]);
    if (streams.file_size_limit > 0) {
      // Both the soft and hard limits are set to the same value.
      const rlimit limit{static_cast<rlim_t>(streams.file_size_limit),
                         static_cast<rlim_t>(streams.file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
      ::signal(SIGXFSZ, SIG_IGN);
    }
    // chdir comes after the streams are opened, so relative stream paths still resolve against the
    // test's own folder.
    if (!streams.folder.empty() && ::chdir(streams.folder.c_str()) != 0) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // The parent keeps only the write end of the typing pipe; its own copies of the other ends are
  // closed here.
  if (gone_reader[1] >= 0) ::close(gone_reader[1]);
  if (typed[0] >= 0) {
    ::close(typed[0]);
    typing_ = typed[1];
  }
}

Process::~Process() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
  if (typing_ >= 0) ::close(typing_);
}

void Process::Type(const std::string& text) {
  size_t done = 0;
  // Loops over partial writes and retries on EINTR. With no input pipe, typing_ is -1, so the
  // write fails and this throws.
  while (done < text.size()) {
    const ssize_t n = ::write(typing_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("typing into the input failed");
    done += static_cast<size_t>(n);
  }
}

bool Process::Alive() const {
  // A child that has ended stays a zombie until it is waited for.
  const std::string stat = ReadFile("/proc/" + std::to_string(pid_) + "/stat");
  // The stat line is "pid (comm) state ...". comm may itself contain ')', so the last one is used,
  // and the state letter sits two characters after it. A process already reaped has no file, which
  // reads as not alive.
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

bool Process::WaitUntilWaiting() {
  auto waiting = [this] {
    int unread = 0;
    // FIONREAD reports the bytes still unread in the pipe; any left means the program has not yet
    // caught up with what was typed.
    if (typing_ >= 0 && (::ioctl(typing_, FIONREAD, &unread) != 0 || unread != 0)) return false;
    const std::string stat = ReadFile("/proc/" + std::to_string(pid_) + "/stat");
    const size_t paren = stat.rfind(')');
    // 'S' is an interruptible sleep, such as a blocked read.
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'S';
  };
  return Within(waiting, [this] { return Alive(); });
}

bool Process::WaitUntilFileHas(const std::string& path, const std::string& text) {
  return Within([&] { return ReadFile(path).find(text) != std::string::npos; },
                [this] { return Alive(); });
}

void Process::Signal(int signal) { ::kill(pid_, signal); }

Outcome Process::Wait() {
  Outcome outcome;
  if (pid_ <= 0) return outcome;
  if (typing_ >= 0) {
    ::close(typing_);
    typing_ = -1;
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Setting pid_ to -1 makes a second Wait return a default Outcome and stops the destructor from
  // killing anything.
  pid_ = -1;
  outcome.exited = WIFEXITED(status);
  outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (streams_.output == Output::kCapture) outcome.out = ReadFile(output_.path());
  if (streams_.error == Output::kCapture) outcome.err = ReadFile(error_.path());
  return outcome;
}

Outcome Run(const std::string& program, const std::vector<std::string>& args,
            const Streams& streams) {
  // The temporary Process is destroyed after Wait, with nothing left to kill.
  return Process(program, args, streams).Wait();
}

}  // namespace console_test
