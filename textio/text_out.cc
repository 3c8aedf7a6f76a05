#include "textio/text_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "textio/stop_signals.h"

namespace textio {

namespace {

// A stop signal that interrupts a write blocked on a slow reader ends it with EINTR; any other
// interruption is gone through.
bool WriteAll(int fd, std::string_view text, int* error) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR && StopSignal() == 0) continue;
      *error = errno;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

TextOut* current = nullptr;

}  // namespace

void FailIo(std::string_view operation, int error) {
  throw IoFailure{std::string(operation), error};
}

void Report(const IoFailure& failure) {
  const std::string report = "I/O-fout bij " + failure.operation + ": " +
                             std::strerror(failure.error) + " (errno " +
                             std::to_string(failure.error) + ")\r\n";
  int ignored = 0;
  // Standard output first, as the program's own report; standard error so it survives when
  // standard output is what failed.
  WriteAll(STDOUT_FILENO, report, &ignored);
  WriteAll(STDERR_FILENO, report, &ignored);
}

int WriteStandardError(std::string_view text) {
  int error = 0;
  return WriteAll(STDERR_FILENO, text, &error) ? 0 : error;
}

int WriteStandardOutput(std::string_view text) {
  int error = 0;
  return WriteAll(STDOUT_FILENO, text, &error) ? 0 : error;
}

void GuardStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is fd itself, since every number below it is open.
    const int mode = fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
    const int opened = ::open("/dev/null", mode);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

TextOut::TextOut(int fd) : fd_(fd), line_by_line_(::isatty(fd) != 0) {}

TextOut::~TextOut() {
  if (current == this) current = nullptr;
}

void TextOut::Write(std::string_view text) {
  pending_ += text;
  if (line_by_line_ || pending_.size() >= kBlock) Flush();
}

void TextOut::Line(std::string_view text) {
  pending_ += text;
  pending_ += "\r\n";
  if (line_by_line_ || pending_.size() >= kBlock) Flush();
}

void TextOut::Flush() {
  if (pending_.empty()) return;
  int error = 0;
  const bool ok = WriteAll(fd_, pending_, &error);
  pending_.clear();
  if (ok) return;
  // The person stopped the run while the console held it up; that is no console fault.
  if (error == EINTR) StopIfSignalled();
  FailIo("schrijven naar standaarduitvoer", error);
}

TextOut& Out() {
  if (current == nullptr) {
    static TextOut standard_output(STDOUT_FILENO);
    current = &standard_output;
  }
  return *current;
}

void SetOut(TextOut* out) { current = out; }

}  // namespace textio
