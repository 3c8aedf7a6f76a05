// A port that only counts, with CTS looped back to DTR as on a bus with nothing else on it:
// what the bus code costs with no system call behind it.
#pragma once

#include <cstdint>
#include <optional>

#include "tolvik/serial/port.h"

namespace bench {

class LoopbackPort final : public tolvik::serial::Port {
 public:
  void SetBreak(bool on) override;
  void SetDtr(bool on) override;
  // CTS follows DTR, as on a bus with nothing else on it.
  std::optional<uint8_t> ModemStatus() override;

  uint64_t calls() const { return calls_; }

 private:
  uint64_t calls_ = 0;
  bool brk_ = true;
  bool dtr_ = true;
};

}  // namespace bench
