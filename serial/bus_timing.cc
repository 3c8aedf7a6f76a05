#include "tolvik/serial/bus_timing.h"

#include <algorithm>

namespace tolvik::serial {

namespace {

// value x numerator / denominator, rounded up: a floor may only ever come out longer.
int64_t ScaledUp(int64_t value, int64_t numerator, int64_t denominator) {
  return (value * numerator + denominator - 1) / denominator;
}

}  // namespace

std::optional<BusTiming> TimingForKhz(int khz) {
  if (khz < 1 || khz > kFastModeKhz) return std::nullopt;
  BusTiming timing = khz <= kStandardModeKhz ? kStandardMode : kFastMode;
  const int64_t period = (1'000'000 + khz - 1) / khz;  // ns, rounded up
  const int64_t clock = timing.scl_high + timing.scl_low;
  if (period > clock) {
    timing.scl_high = ScaledUp(timing.scl_high, period, clock);
    timing.scl_low = ScaledUp(timing.scl_low, period, clock);
  }
  timing.period = std::max(period, clock);
  return timing;
}

}  // namespace tolvik::serial
