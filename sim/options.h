// How the simulated board is set up, and what each of the options that set it up takes: the
// rules twin/ reads them by on every command line that has them, the twins' and the test
// harness's, so they all read the same words the same way.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/adapter.h"

namespace sim {

// A chip put where its address pins put it.
struct Placement {
  enum class Kind { kExpander, kConverter };
  Kind kind = Kind::kExpander;
  uint8_t address = 0;  // 7 bits
  friend bool operator==(const Placement&, const Placement&) = default;
};

struct BoardOptions {
  bool expander_present = true;
  bool converter_present = true;
  std::array<double, 4> ain = {0.50, 1.50, 2.50, 3.50};  // volts on inputs 0 to 3
  uint8_t pins_held_low = 0;                             // bit n: expander pin n held low
  bool dsr = false;
  bool ring = false;
  bool dcd = false;
  // When any is given, the board holds exactly these chips, each answering at its own address,
  // and the two above (expander_present, converter_present) count for nothing; the pins held
  // low and the inputs' voltages are those of every expander and every converter. Empty: the
  // expander at 0x20 and the converter at 0x48.
  std::vector<Placement> devices = {};
  // Faults: a device that holds SDA low from power-up for this many clocks, or for ever
  // (SdaHolder::kForever); 0 for none. And a CTS wire that no longer senses SDA.
  long sda_held_clocks = 0;
  CtsWire cts = CtsWire::kSda;
};

// Applies one option with its value. Returns what is wrong with it, or "" when it was applied;
// on an error the options are left as they were.
//   --absent expander|converter   --ain CH=VOLTS (CH 0..3, VOLTS 0..4)
//   --pin N=0 (N 0..7)            --lines a comma list of dsr, ring, dcd
// Any other name is refused as unknown.
std::string ApplyOption(std::string_view name, std::string_view value, BoardOptions& options);

}  // namespace sim
