#include "sim/expander.h"

namespace sim {

bool Expander::Address(uint8_t address, bool) { return address == kExpanderAddress; }

bool Expander::ByteWritten(uint8_t byte) {
  latch_ = byte;
  return true;
}

}  // namespace sim
