#include "console/enter_wait.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "driver/text_out.h"

namespace tolvik {

EnterWait::EnterWait(int fd) : fd_(fd) {}

void EnterWait::operator()() {
  textio::Out().Flush();
  while (!at_end_) {
    if (begin_ == end_ && !Fill()) {
      at_end_ = true;
      break;
    }
    const char c = block_[begin_++];
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n') continue;
    }
    if (c == '\r') {
      after_cr_ = true;
      return;
    }
    if (c == '\n') return;
  }
}

bool EnterWait::Fill() {
  for (;;) {
    const ssize_t n = ::read(fd_, block_.data(), block_.size());
    if (n > 0) {
      begin_ = 0;
      end_ = static_cast<size_t>(n);
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Someone left the terminal non-blocking; a wait still has to wait.
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    textio::FailIo("lezen van standaardinvoer", errno);
  }
}

}  // namespace tolvik
