// The chip kinds the board knows, one row each: how command lines spell the kind, where its
// address pins can put it, and how it is made. A chip kind is its own files and its row; the
// board, its options and every command line go by the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tolvik/sim/board_time.h"
#include "tolvik/sim/options.h"
#include "tolvik/sim/slave.h"
#include "tolvik/wire/monitor.h"

namespace tolvik::sim {

struct AddressRange {
  uint8_t first;
  uint8_t last;
  const char* variant = "";  // what the range is, when it is not the chip's first: "its A variant"
  bool Holds(uint8_t address) const { return address >= first && address <= last; }
};

struct ChipKind {
  const char* name;  // as command lines spell it: "expander"
  std::vector<AddressRange> addresses;
  // The bytes a chip of this kind keeps and may load from, and leave in, a file; 0 for none.
  size_t memory_size = 0;
  // The chip at placement's address, set up by the board's options; time is the board's.
  std::unique_ptr<Device> (*make)(const Placement& placement, const BoardOptions& options,
                                  const BoardTime& time);
  // What the kind takes badly on the wire, watched at placement's address; nullptr for a kind
  // that takes whatever I2C allows.
  std::unique_ptr<wire::ChipWatcher> (*watch)(const Placement& placement) = nullptr;

  bool Holds(uint8_t address) const;
  // Where the chip answers, for a refusal: "0x20 to 0x27, or 0x38 to 0x3f as its A variant".
  std::string Where() const;
};

std::span<const ChipKind> ChipKinds();
// nullptr for a name no row has.
const ChipKind* FindChipKind(std::string_view name);
// The kinds' names, for a refusal: "expander, converter, 24c02, 24c32 or lm75".
std::string ChipKindNames();

}  // namespace tolvik::sim
