// The shortest times the bus's parts are rated for, as a timing floor keeps them.
#pragma once

#include <cstdint>
#include <optional>

namespace tolvik::serial {

// Nanoseconds, each the least a phase of the bus may last.
struct BusTiming {
  int64_t scl_high = 0;     // tHIGH
  int64_t scl_low = 0;      // tLOW
  int64_t start_hold = 0;   // tHD;STA: SDA fallen under the high clock, until SCL falls
  int64_t start_setup = 0;  // tSU;STA: SCL high before SDA falls for a (repeated) START
  int64_t stop_setup = 0;   // tSU;STO: SCL high before SDA rises for a STOP
  int64_t bus_free = 0;     // tBUF: from a STOP to the next START
  int64_t data_setup = 0;   // tSU;DAT: SDA settled before SCL rises
  // A clock half may come out shorter than scl_high or scl_low, down to these, where the half
  // before it ran long enough that the two still last a whole period: a port whose calls make
  // one half longer than it needs then loses none of the clock's rate. 0: never shorter.
  int64_t scl_high_least = 0;  // the mode's own tHIGH
  int64_t scl_low_least = 0;   // the mode's own tLOW
  int64_t period = 0;          // SCL rise to rise, and fall to fall: 1 / fSCL; 0: none kept

  bool operator==(const BusTiming&) const = default;
};

inline constexpr int kStandardModeKhz = 100;
inline constexpr int kFastModeKhz = 400;

// Each mode's own minimums, the parts' ratings.
inline constexpr BusTiming kStandardMode{
    .scl_high = 4000,
    .scl_low = 4700,
    .start_hold = 4000,
    .start_setup = 4700,
    .stop_setup = 4000,
    .bus_free = 4700,
    .data_setup = 250,
    .scl_high_least = 4000,
    .scl_low_least = 4700,
    .period = 10000,
};
inline constexpr BusTiming kFastMode{
    .scl_high = 600,
    .scl_low = 1300,
    .start_hold = 600,
    .start_setup = 600,
    .stop_setup = 600,
    .bus_free = 1300,
    .data_setup = 100,
    .scl_high_least = 600,
    .scl_low_least = 1300,
    .period = 2500,
};

// The minimums for a clock of at most khz kHz: standard mode up to 100 kHz, fast mode above it
// up to 400. Each mode's own minimums for SCL high and low add up to less than the period of
// its top clock (4.0 + 4.7 us against 10 us), so both are stretched in that proportion until
// one period is 1 / khz, each half's least staying the mode's own; the set-up, hold and bus
// free times stay as the mode gives them.
// nullopt for a khz outside 1 to 400.
std::optional<BusTiming> TimingForKhz(int khz);

}  // namespace tolvik::serial
