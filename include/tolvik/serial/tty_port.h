// The Linux tty behind a port name.
#pragma once

#include <string>
#include <string_view>

#include "tolvik/serial/opener.h"
#include "tolvik/serial/port.h"

namespace tolvik::serial {

// Owns an open tty descriptor; every line operation is exactly one ioctl.
class TtyPort final : public Port {
 public:
  // status_fresh: whether the tty's driver reads the status at the call (ReadsStatusAtTheCall).
  explicit TtyPort(int fd, bool status_fresh = true) : fd_(fd), status_fresh_(status_fresh) {}
  ~TtyPort() override;
  TtyPort(const TtyPort&) = delete;
  TtyPort& operator=(const TtyPort&) = delete;

  void SetBreak(bool on) override;
  void SetDtr(bool on) override;
  std::optional<uint8_t> ModemStatus() override;
  int failure() const override { return failure_; }
  bool status_fresh() const override { return status_fresh_; }

 private:
  // Keeps the first error; the ones after it are its consequence.
  void Check(int result);

  int fd_;
  bool status_fresh_;
  int failure_ = 0;
};

// The name of the kernel driver behind a tty device ("serial8250", "ch341-uart", "cdc_acm"),
// as sysfs links it from /sys/class/tty/NAME/device/driver; empty when sysfs shows none.
std::string TtyDriver(std::string_view device_path, std::string_view sysfs = "/sys");

// Whether that driver answers TIOCMGET from the lines at the call: the 8250 UARTs read their
// modem status register, ftdi_sio and cp210x ask the converter over USB. The others keep a
// copy of what the converter last reported on its interrupt endpoint (ch341, pl2303,
// cdc_acm), and a driver not known here is taken to be one of those: its status is then
// waited for, which costs time and never a wrong bit.
bool ReadsStatusAtTheCall(std::string_view driver);

// The real opener: exclusive, non-blocking, never touching speed or framing.
OpenResult OpenTty(std::string_view name);

// What a system error means when opening a port, and when checking that it is a terminal.
OpenError ErrorOfOpen(int error);
OpenError ErrorOfTerminalCheck(int error);

}  // namespace tolvik::serial
