#include "tolvik/sim/expander.h"

namespace tolvik::sim {

std::unique_ptr<Device> Expander::Make(const Placement& placement, const BoardOptions& options,
                                       const BoardTime&) {
  auto expander = std::make_unique<Expander>(placement.address);
  expander->SetHeldLow(options.pins_held_low);
  return expander;
}

bool Expander::Address(uint8_t address, bool) { return address == address_; }

// NXP's chip: "The number of data bytes that can be sent successively is not limited and the
// previous data is overwritten every time a data byte has been sent and acknowledged." So
// every byte of a long write reaches the pins at its own acknowledge, the last one staying.
// Some other makers' chips keep the first byte and ignore the rest; this board has NXP's.
bool Expander::ByteWritten(uint8_t byte) {
  latch_ = byte;
  return true;
}

}  // namespace tolvik::sim
