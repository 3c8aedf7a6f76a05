// Arbitrary standard input for the demonstration's waits for Enter, arriving three ways: all at
// once through a pipe, in pieces of the fuzzer's choosing, and from a writer that is still
// writing while the waits read a descriptor left non-blocking.
//
// Input: a mode byte (0, 1, 2 by its value modulo 3), then
//   mode 0  the text itself
//   mode 1, 2  pieces, each a length byte and that many bytes; a length of 0 is skipped
#include <fcntl.h>
#include <sanitizer/allocator_interface.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/enter_wait.h"
#include "tests/fuzz/fuzz_input.h"
#include "textio/text_out.h"

namespace {

using fuzz::Require;

// A wait takes nothing from the heap: that is how a line of any length costs no memory.
thread_local bool waiting = false;
thread_local uint64_t allocations_while_waiting = 0;

void OnMalloc(const volatile void*, size_t) {
  if (waiting) ++allocations_while_waiting;
}
void OnFree(const volatile void*) {}

// Lines the waits must find: each CR or LF ends one, and an LF right after a CR belongs to it;
// kMaxLine bytes without a line end are one as well.
size_t Lines(std::string_view text) {
  size_t lines = 0;
  size_t length = 0;
  bool after_cr = false;
  for (const char c : text) {
    if (after_cr && c == '\n') {
      after_cr = false;
      continue;
    }
    after_cr = c == '\r';
    if (c == '\r' || c == '\n' || ++length == console::EnterWait::kMaxLine) {
      ++lines;
      length = 0;
    }
  }
  return lines;
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Writes what fits without blocking; returns how much of text went.
size_t WriteSome(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// Every wait until end of input, held against the count of lines the text holds.
void Waits(int fd, std::string_view text) {
  console::EnterWait wait(fd);
  const size_t lines = Lines(text);
  size_t ended_on_a_line = 0;
  waiting = true;
  allocations_while_waiting = 0;
  while (ended_on_a_line <= lines) {
    wait();
    if (wait.at_end()) break;
    ++ended_on_a_line;
  }
  Require(ended_on_a_line == lines, "one wait ends on each line, and no more");
  Require(wait.at_end(), "the wait after the last line finds the end of input");
  wait();
  Require(wait.at_end(), "at end of input every later wait returns at once");
  waiting = false;
  Require(allocations_while_waiting == 0, "a wait takes nothing from the heap");
}

void AllAtOnce(std::string_view text) {
  int ends[2];
  Require(::pipe2(ends, O_CLOEXEC) == 0, "a pipe");
  Descriptor reader(ends[0]);
  Descriptor writer(ends[1]);
  Require(::fcntl(writer.get(), F_SETFL, O_NONBLOCK) == 0, "a writer that never blocks");
  const std::string_view sent = text.substr(0, WriteSome(writer.get(), text));
  writer.Close();
  Waits(reader.get(), sent);
}

// Each piece is one packet and so one read: the fuzzer decides where every read ends, a CR at
// the end of one and its LF at the start of the next included.
void InPieces(const std::vector<std::string_view>& pieces) {
  int ends[2];
  Require(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == 0, "a socket pair");
  Descriptor reader(ends[0]);
  Descriptor writer(ends[1]);
  std::string sent;
  for (const std::string_view piece : pieces) {
    const ssize_t n = ::send(writer.get(), piece.data(), piece.size(), MSG_DONTWAIT);
    if (n != static_cast<ssize_t>(piece.size())) break;
    sent += piece;
  }
  ::shutdown(writer.get(), SHUT_WR);
  Waits(reader.get(), sent);
}

// The waits may find the descriptor empty for now, which a non-blocking one reports as EAGAIN.
void WhileWriting(const std::vector<std::string_view>& pieces) {
  int ends[2];
  Require(::pipe2(ends, O_CLOEXEC) == 0, "a pipe");
  Descriptor reader(ends[0]);
  Descriptor writer(ends[1]);
  Require(::fcntl(reader.get(), F_SETFL, O_NONBLOCK) == 0, "a non-blocking reader");
  std::string text;
  for (const std::string_view piece : pieces) text += piece;
  std::thread writing([&] {
    for (const std::string_view piece : pieces) {
      Require(WriteSome(writer.get(), piece) == piece.size(), "the writer's pieces all go");
    }
    writer.Close();
  });
  Waits(reader.get(), text);
  writing.join();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Require(__sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0, "allocation hooks");
  // The waits flush standard output first; there is nothing to write, but it must not be the
  // fuzzer's own.
  static textio::TextOut nowhere(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  textio::SetOut(&nowhere);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const int mode = in.Byte() % 3;
  if (mode == 0) {
    AllAtOnce(std::string_view(reinterpret_cast<const char*>(data), size).substr(size ? 1 : 0));
    return 0;
  }
  std::vector<std::string_view> pieces;
  while (!in.empty()) {
    const std::string_view piece = in.Text();
    if (!piece.empty()) pieces.push_back(piece);
  }
  if (mode == 1) {
    InPieces(pieces);
  } else {
    WhileWriting(pieces);
  }
  return 0;
}
