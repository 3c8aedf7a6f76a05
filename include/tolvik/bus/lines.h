// The line codes: what the programs ask of the two bus lines and the port's inputs, one code
// at a time. Codes 0 to 3 set SCL and SDA (code = 2 x SCL + SDA); 4 senses SDA; 5, 6 and 7
// test DSR, RLSD and DCD.
#pragma once

#include <cstdint>

namespace tolvik::bus {

// A line's level as the master sets it. High on SDA means released: a slave may still pull it.
inline constexpr bool kLow = false;
inline constexpr bool kHigh = true;

// The code that sets SCL and SDA to these levels.
constexpr uint8_t Lines(bool scl, bool sda) {
  return static_cast<uint8_t>((scl ? 2 : 0) | (sda ? 1 : 0));
}

// The bus at rest: both lines released.
inline constexpr uint8_t kIdle = Lines(kHigh, kHigh);

inline constexpr uint8_t kSenseSda = 4;
inline constexpr uint8_t kTestDsr = 5;
inline constexpr uint8_t kTestRlsd = 6;
inline constexpr uint8_t kTestDcd = 7;

}  // namespace tolvik::bus
