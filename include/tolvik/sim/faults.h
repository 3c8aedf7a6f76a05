// Faults of the bus to try a master's checks and its bus recovery on.
#pragma once

#include "tolvik/sim/adapter.h"

namespace tolvik::sim {

// A slave cut off in the middle of sending a 0, as when the master before was stopped inside a
// read: it holds SDA low from power-up and lets go only once it has been clocked on far enough,
// at the clocks-th fall of SCL; or never, for a part that hangs or a short to ground.
class SdaHolder final : public BusPart {
 public:
  static constexpr long kForever = -1;

  // clocks from 1, or kForever.
  explicit SdaHolder(long clocks) : left_(clocks) {}

  void Lines(bool scl, bool sda) override;
  bool sda() const override { return left_ == 0; }
  // The falls of SCL seen so far.
  long clocks() const { return clocks_; }

 private:
  long left_;
  long clocks_ = 0;
  bool scl_ = true;
};

}  // namespace tolvik::sim
