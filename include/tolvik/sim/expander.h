// The 8-bit quasi-bidirectional port expander at 0x20.
#pragma once

#include <cstdint>
#include <memory>

#include "tolvik/sim/board_time.h"
#include "tolvik/sim/options.h"
#include "tolvik/sim/slave.h"

namespace tolvik::sim {

inline constexpr uint8_t kExpanderAddress = 0x20;

class Expander final : public Device {
 public:
  // At address, where its three address pins put it.
  explicit Expander(uint8_t address = kExpanderAddress) : address_(address) {}
  // The board's table's way to make one: at its placement, its pins held as the options say.
  static std::unique_ptr<Device> Make(const Placement& placement, const BoardOptions& options,
                                      const BoardTime& time);

  // Pins pulled low from outside, bit n for pin n: such a pin reads 0 whatever its latch says.
  void SetHeldLow(uint8_t mask) { held_low_ = mask; }
  uint8_t held_low() const { return held_low_; }
  uint8_t latch() const { return latch_; }
  // Quasi-bidirectional: a latched 1 is only a weak pull-up, so outside wins.
  uint8_t pins() const { return static_cast<uint8_t>(latch_ & ~held_low_); }

  bool Address(uint8_t address, bool read) override;
  bool ByteWritten(uint8_t byte) override;
  uint8_t ByteToSend() override { return pins(); }

 private:
  uint8_t address_;
  uint8_t latch_ = 0xFF;  // power-up: every pin a weak high, ready to be read
  uint8_t held_low_ = 0;
};

}  // namespace tolvik::sim
