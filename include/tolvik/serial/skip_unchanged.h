// A port that leaves out the calls that would change nothing on the wire.
#pragma once

#include <cstdint>
#include <optional>

#include "tolvik/serial/port.h"

namespace tolvik::serial {

// Behind a slow port (a USB converter makes every line call a round trip) about half the
// calls of the bus code set a line to the level it already has. This port passes on the first
// call of each line, and after it only the calls that change that line; the status word is
// read every time it is asked for, since what it says is the devices' to change. A call that
// fails leaves its line's level unknown, so the next call of that line is made again.
class SkipUnchanged final : public Port {
 public:
  // port must outlive this one.
  explicit SkipUnchanged(Port& port) : port_(port) {}

  void SetBreak(bool on) override { Set(on, brk_, &Port::SetBreak); }
  void SetDtr(bool on) override { Set(on, dtr_, &Port::SetDtr); }
  std::optional<uint8_t> ModemStatus() override { return port_.ModemStatus(); }
  int failure() const override { return port_.failure(); }
  bool status_fresh() const override { return port_.status_fresh(); }
  Clock& clock() override { return port_.clock(); }

  // The calls left out so far.
  uint64_t skipped() const { return skipped_; }

 private:
  void Set(bool on, std::optional<bool>& level, void (Port::*call)(bool)) {
    if (level == on) {
      ++skipped_;
      return;
    }
    (port_.*call)(on);
    level = port_.failure() == 0 ? std::optional<bool>(on) : std::nullopt;
  }

  Port& port_;
  std::optional<bool> brk_;
  std::optional<bool> dtr_;
  uint64_t skipped_ = 0;
};

}  // namespace tolvik::serial
