#include "tolvik/serial/tty_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "serial/com_name.h"

namespace tolvik::serial {

TtyPort::~TtyPort() { ::close(fd_); }

void TtyPort::Check(int result) {
  if (result != 0 && failure_ == 0) failure_ = errno;
}

void TtyPort::SetBreak(bool on) { Check(::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK)); }

void TtyPort::SetDtr(bool on) {
  const int bits = TIOCM_DTR;
  Check(::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits));
}

std::optional<uint8_t> TtyPort::ModemStatus() {
  int bits = 0;
  const int result = ::ioctl(fd_, TIOCMGET, &bits);
  Check(result);
  if (result != 0) return std::nullopt;
  // Output lines (DTR, RTS) share this word on Linux; they must never reach the flags.
  uint8_t word = 0;
  if (bits & TIOCM_CTS) word |= kCts;
  if (bits & TIOCM_DSR) word |= kDsr;
  if (bits & TIOCM_RNG) word |= kRing;
  if (bits & TIOCM_CAR) word |= kDcd;
  return word;
}

std::string TtyDriver(std::string_view device_path, std::string_view sysfs) {
  // The device's own name, through the links a path under /dev/serial/ puts in front of it.
  std::string device(device_path);
  if (char* resolved = ::realpath(device.c_str(), nullptr)) {
    device = resolved;
    ::free(resolved);
  }
  const size_t slash = device.rfind('/');
  const std::string name = slash == std::string::npos ? device : device.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return "";
  const std::string link = std::string(sysfs) + "/class/tty/" + name + "/device/driver";
  std::array<char, 4096> target{};
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size() - 1);
  if (n <= 0) return "";
  const std::string_view driver(target.data(), static_cast<size_t>(n));
  const size_t last = driver.rfind('/');
  return std::string(last == std::string_view::npos ? driver : driver.substr(last + 1));
}

bool ReadsStatusAtTheCall(std::string_view driver) {
  // "serial" is the 8250 driver's name on PNP and PCI ports, "serial8250" on the legacy ones.
  return driver == "serial" || driver == "serial8250" || driver == "ftdi_sio" ||
         driver == "cp210x";
}

OpenError ErrorOfOpen(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return OpenError::kMissing;
    case EACCES:
    case EPERM:
      return OpenError::kPermission;
    case EBUSY:
      return OpenError::kBusy;
    // A /dev/ttyS node the kernel made without a UART behind it answers every call so.
    case EIO:
      return OpenError::kNoPort;
    default:
      return OpenError::kOther;
  }
}

OpenError ErrorOfTerminalCheck(int error) {
  if (error == ENOTTY || error == EINVAL) return OpenError::kNotTerminal;
  return ErrorOfOpen(error);
}

OpenResult OpenTty(std::string_view name) {
  const std::optional<std::string> path = DevicePath(name);
  if (!path) return Failed(OpenError::kBadName, "");

  // Non-blocking, so a port without carrier does not hang the open; no controlling tty.
  const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return Failed(ErrorOfOpen(error), *path, error);
  }
  auto fail = [&](OpenError (*kind)(int)) {
    const int error = errno;
    ::close(fd);
    return Failed(kind(error), *path, error);
  };
  if (!::isatty(fd)) return fail(ErrorOfTerminalCheck);
  // flock keeps out every cooperating program, TIOCEXCL every later open by a non-root one.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return fail(
        [](int error) { return error == EWOULDBLOCK ? OpenError::kBusy : ErrorOfOpen(error); });
  }
  if (::ioctl(fd, TIOCEXCL) != 0) return fail(ErrorOfOpen);
  return Opened(std::make_unique<TtyPort>(fd, ReadsStatusAtTheCall(TtyDriver(*path))), *path);
}

}  // namespace tolvik::serial
