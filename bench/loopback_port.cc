#include "bench/loopback_port.h"

#include "tolvik/serial/port.h"

namespace bench {

// Out of line, so no benchmark sees through the call and folds the bus code away.
void LoopbackPort::SetBreak(bool on) {
  brk_ = on;
  ++calls_;
}

void LoopbackPort::SetDtr(bool on) {
  dtr_ = on;
  ++calls_;
}

std::optional<uint8_t> LoopbackPort::ModemStatus() {
  ++calls_;
  return dtr_ ? tolvik::serial::kCts : uint8_t{0};
}

}  // namespace bench
