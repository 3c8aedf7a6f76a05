/*
 * A client of the i2c-dev socket server. Connect opens a Unix stream socket and returns its
 * descriptor only after the server's hello frame has been read and accepted; otherwise it returns
 * -1 with errno set. Exchange sends one encoded request and reads one frame back. Every frame is a
 * Header followed by header.length body bytes.
 */
#include "i2cdev/client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace i2cdev {

namespace {

bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer fail the send with an error instead of raising SIGPIPE; a
    // return of 0 also counts as failure.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool ReceiveAll(int fd, void* into, size_t length) {
  auto* bytes = static_cast<uint8_t*>(into);
  size_t got = 0;
  while (got < length) {
    const ssize_t n = ::recv(fd, bytes + got, length - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 means the peer has closed the connection before length bytes arrived.
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// One frame from the server: its kind and body; false when the server is gone. The server says
// nothing it was not asked, so a reply read whole in one call takes nothing of the next.
bool ReceiveFrame(int fd, uint16_t& kind, std::vector<uint8_t>& body) {
  // One recv may bring in more than the header. Say the header says 30 and 20 body bytes came with
  // it: those 20 are copied, the body is resized to 30, and ReceiveAll reads the remaining 10.
  std::array<uint8_t, 512> first;
  size_t got = 0;
  while (got < sizeof(i2cdev::Header)) {
    const ssize_t n = ::recv(fd, first.data() + got, first.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  i2cdev::Header header;
  std::memcpy(&header, first.data(), sizeof header);
  // A body above kMaxBody, or bytes beyond this frame's end, fail the frame.
  if (header.length > i2cdev::kMaxBody || got > sizeof header + header.length) return false;
  kind = header.kind;
  body.assign(first.begin() + sizeof header, first.begin() + static_cast<ptrdiff_t>(got));
  const size_t have = body.size();
  body.resize(header.length);
  return ReceiveAll(fd, body.data() + have, body.size() - have);
}

}  // namespace

int Connect(const std::string& path, Hello& hello) {
  sockaddr_un address{};
  // The path must fit with its terminating NUL; a path too long is reported as ENOENT.
  if (path.size() >= sizeof address.sun_path) {
    errno = ENOENT;
    return -1;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  while (result != 0 && errno == EINTR) {
    // The connection goes on being made: wait until it is.
    pollfd wait{fd, POLLOUT, 0};
    result = ::poll(&wait, 1, -1) > 0 ? 0 : -1;
  }
  // Saved before close, which may change errno.
  int error = errno;
  if (result == 0) {
    uint16_t kind = 0;
    std::vector<uint8_t> body;
    std::optional<Hello> said;
    if (ReceiveFrame(fd, kind, body) && kind == static_cast<uint16_t>(Kind::kHello) &&
        (said = DecodeHello(body))) {
      hello = *said;
      // A nonzero refusal is the server's own errno, passed on to the caller.
      if (hello.refusal == 0) return fd;
      error = hello.refusal;
    } else {
      // A frame that is missing, of another kind or undecodable counts as no device.
      error = ENODEV;
    }
  } else if (error == ECONNREFUSED || error == ENOTDIR) {
    error = ENOENT;  // a socket left behind: no server
  } else if (error == EPERM) {
    // A permission refusal on connect is reported as EACCES.
    error = EACCES;
  }
  ::close(fd);
  errno = error;
  return -1;
}

Reply Exchange(int fd, const Request& request) {
  const std::vector<uint8_t> frame = EncodeRequest(request);
  uint16_t kind = 0;
  std::vector<uint8_t> body;
  // A negative descriptor, or a send or a receive that fails, both become -ENODEV.
  if (fd < 0 || !SendAll(fd, frame) || !ReceiveFrame(fd, kind, body)) return Reply{-ENODEV, {}};
  std::optional<Reply> reply = DecodeReply(request, body);
  // The reply frame must carry the same kind as the request frame, read from the header at its
  // start; a mismatch, or a body that does not decode, gives -EIO.
  if (!reply || kind != reinterpret_cast<const Header*>(frame.data())->kind) {
    return Reply{-EIO, {}};
  }
  return *std::move(reply);
}

}  // namespace i2cdev
