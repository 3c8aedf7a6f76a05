// The platform calls a recording port writes down for each line code, and for the bus
// conditions built of them: the table the whole protocol stands on, for tests that hold the
// exact call order of a sequence.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace testing_support {

inline std::string Calls(std::initializer_list<int> codes) {
  static const char* const kCode[] = {"B0 D0", "B0 D1", "D0 B1", "B1 D1", "M", "M", "M", "M"};
  std::string calls;
  for (const int code : codes) {
    if (!calls.empty()) calls += ' ';
    calls += kCode[code];
  }
  return calls;
}

// The eight data bits of a byte written, MSB first, each followed by a space.
inline std::string BitCodes(uint8_t value) {
  std::string calls;
  for (int bit = 7; bit >= 0; --bit) {
    const int d = (value >> bit) & 1;
    calls += Calls({d, d + 2, d}) + ' ';
  }
  return calls;
}

// The acknowledge clock after a byte written, with its SDA test.
inline std::string AckCalls() { return Calls({1, 3, 4, 1}); }

// A byte read: SDA released, then eight clocks with an SDA test each.
inline std::string ReadByteCalls() {
  std::string s = Calls({1});
  for (int i = 0; i < 8; ++i) s += ' ' + Calls({3, 4, 1});
  return s;
}

}  // namespace testing_support
