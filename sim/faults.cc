#include "tolvik/sim/faults.h"

namespace tolvik::sim {

// It lets go while SCL is low, as a slave changes SDA, so its release is never a condition.
void SdaHolder::Lines(bool scl, bool) {
  const bool fell = scl_ && !scl;
  scl_ = scl;
  if (!fell) return;
  ++clocks_;
  if (left_ > 0) --left_;
}

}  // namespace tolvik::sim
