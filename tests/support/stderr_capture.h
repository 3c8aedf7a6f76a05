// Standard error of the test process into memory for as long as the object lives, for a
// function that says what it has to say there.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace test_support {

class StderrCapture {
 public:
  StderrCapture() : saved_(::dup(STDERR_FILENO)), fd_(::memfd_create("stderr", 0)) {
    ::dup2(fd_, STDERR_FILENO);
  }
  ~StderrCapture() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(fd_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string Text() const {
    std::string text(static_cast<size_t>(::lseek(fd_, 0, SEEK_END)), '\0');
    if (::pread(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return "?";
    return text;
  }

 private:
  int saved_;
  int fd_;
};

}  // namespace test_support
