// The Linux tty behind a port name.
#pragma once

#include <string_view>

#include "tolvik/serial/opener.h"
#include "tolvik/serial/port.h"

namespace tolvik::serial {

// Owns an open tty descriptor; every line operation is exactly one ioctl.
class TtyPort final : public Port {
 public:
  explicit TtyPort(int fd) : fd_(fd) {}
  ~TtyPort() override;
  TtyPort(const TtyPort&) = delete;
  TtyPort& operator=(const TtyPort&) = delete;

  void SetBreak(bool on) override;
  void SetDtr(bool on) override;
  std::optional<uint8_t> ModemStatus() override;
  int failure() const override { return failure_; }

 private:
  // Keeps the first error; the ones after it are its consequence.
  void Check(int result);

  int fd_;
  int failure_ = 0;
};

// The real opener: exclusive, non-blocking, never touching speed or framing.
OpenResult OpenTty(std::string_view name);

// What a system error means when opening a port, and when checking that it is a terminal.
OpenError ErrorOfOpen(int error);
OpenError ErrorOfTerminalCheck(int error);

}  // namespace tolvik::serial
