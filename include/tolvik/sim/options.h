// How the simulated board is set up. The words of a command line that set it up are read by
// sim/apply_option.h, which stays with the programs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tolvik/sim/adapter.h"

namespace tolvik::sim {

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

}  // namespace tolvik::sim
