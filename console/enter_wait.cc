#include "console/enter_wait.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "textio/stop_signals.h"
#include "textio/text_out.h"

namespace console {

EnterWait::EnterWait(int fd) : fd_(fd) {}

void EnterWait::operator()() {
  // A stop asked for while the program was busy ends the run at its next wait, at end of input
  // too.
  textio::StopIfSignalled();
  textio::Out().Flush();
  size_t taken = 0;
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
    // The line end would have been one more.
    if (++taken == kMaxLine) return;
  }
}

bool EnterWait::Fill() {
  for (;;) {
    // Watched beside the input, the notice also catches a signal that comes just before the
    // wait blocks, which an interrupted read alone would miss.
    pollfd ready[2] = {{fd_, POLLIN, 0}, {textio::StopNotice(), POLLIN, 0}};
    ::poll(ready, 2, -1);
    // A signal that came with the input, or with its end, still comes first.
    textio::StopIfSignalled();
    const ssize_t n = ::read(fd_, block_.data(), block_.size());
    if (n > 0) {
      begin_ = 0;
      end_ = static_cast<size_t>(n);
      return true;
    }
    if (n == 0) return false;
    // Someone left the terminal non-blocking, and another reader took what was there; a wait
    // still has to wait.
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    textio::FailIo("lezen van standaardinvoer", errno);
  }
}

}  // namespace console
