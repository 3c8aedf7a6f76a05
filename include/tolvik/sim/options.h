// How the simulated board is set up. The words of a command line that set it up are read by
// cli/apply_board_option.h, which stays with the programs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tolvik/sim/adapter.h"

namespace tolvik::sim {

// A chip put where its address pins put it (the twins' --device KIND@ADDR), of a kind of the
// board's table (chips.h: "expander", "converter", the EEPROMs, the sensor), at an address its
// row allows.
struct Placement {
  std::string kind;
  uint8_t address = 0;  // 7 bits
  // What a chip that keeps a memory holds as the board starts, of its kind's size; empty for
  // an erased chip.
  std::vector<uint8_t> contents = {};
  // Where a program keeps those contents between runs (--device 24c02@0x50=FILE): it loads them
  // from there and leaves them there when the run ends. The board itself never opens it.
  std::string file = {};
  friend bool operator==(const Placement&, const Placement&) = default;
};

// Everything the twins' command lines set up, in code. With no field set, the board as it
// comes: the expander at 0x20 and the converter at 0x48, nothing held, no fault.
//
//   tolvik::sim::BoardOptions options;
//   options.ain = {0.0, 1.0, 2.0, 4.0};          // --ain 0=0 --ain 1=1 ...
//   options.pins_held_low = 0x01;                 // --pin 0=0
//   options.devices = {{"expander", 0x21}};       // --device expander@0x21
//   auto board = std::make_shared<tolvik::sim::Board>(options);
struct BoardOptions {
  // --absent expander, --absent converter: the chip is left off the bus (it answers nothing).
  bool expander_present = true;
  bool converter_present = true;
  // --ain CH=VOLTS: the volts on the converter's inputs 0 to 3, 0 to 4 V; a conversion gives
  // round(volts x 255 / 4).
  std::array<double, 4> ain = {0.50, 1.50, 2.50, 3.50};
  // --temperature CELSIUS: what every temperature sensor placed measures, -55 to 125.
  double temperature = 25.0;
  // --pin N=0: bit n set holds expander pin n low from outside, whatever its latch says.
  uint8_t pins_held_low = 0;
  // --lines dsr,ring,dcd: the modem inputs the board holds on (the line codes 5 to 7 test them).
  bool dsr = false;
  bool ring = false;
  bool dcd = false;
  // --device KIND@ADDR, repeatable: when any is given, the board holds exactly these chips,
  // each answering at its own address, and the two fields above (expander_present,
  // converter_present) count for nothing; the pins held low, the inputs' voltages and the
  // temperature are those of every chip of its kind. Two chips at one address are refused.
  std::vector<Placement> devices = {};
  // Faults. --sda-held N: a device that holds SDA low from power-up until the N-th fall of SCL,
  // or for ever (SdaHolder::kForever, --sda-held forever); 0 for none.
  long sda_held_clocks = 0;
  // --cts-stuck off|on: a CTS wire that no longer senses SDA but reads always off or always on.
  CtsWire cts = CtsWire::kSda;
  // --converter NAME: the converter between the program and the adapter, a row of
  // serial_converter.h ("uart", the board as it always was; "ch341", ...). --call-us N and
  // --status-us N put a person's own figures over it: every call's time, and how late the
  // status shows a change (more than 0: a late copy; 0: read at the call), in nanoseconds.
  std::string serial_converter = "uart";
  std::optional<int64_t> serial_call_ns = std::nullopt;
  std::optional<int64_t> serial_status_ns = std::nullopt;
};

}  // namespace tolvik::sim
