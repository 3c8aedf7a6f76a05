// The waits for Enter that pace the demonstration.
#pragma once

#include <array>
#include <cstddef>

namespace console {

// Reads standard input (or any descriptor) a block at a time and hands out one line per wait.
// A wait ends at CR or LF; an LF right after a CR belongs to the same line, even when it only
// arrives with the next read. Lines typed ahead are kept for later waits; a line costs no more
// memory than the block. A wait reads at most kMaxLine bytes, its line end included: after as
// many without a line end it ends there, and the rest is the next wait's. At end of input this
// wait and every later one return at once.
// A failed read ends the program with exit code 1. A stop signal (textio/stop_signals.h), noted
// before or during a wait, throws textio::Stopped out of it.
class EnterWait {
 public:
  // No terminal hands out a longer line; input with no line end at all (</dev/zero) must not
  // keep one wait reading for ever.
  static constexpr size_t kMaxLine = 4096;

  explicit EnterWait(int fd);
  EnterWait(const EnterWait&) = delete;
  EnterWait& operator=(const EnterWait&) = delete;

  // Flushes standard output first: a person must see what the wait is for.
  void operator()();

  bool at_end() const { return at_end_; }

 private:
  bool Fill();

  int fd_;
  std::array<char, 512> block_{};
  size_t begin_ = 0;
  size_t end_ = 0;
  bool at_end_ = false;
  bool after_cr_ = false;
};

}  // namespace console
