// A bus of one chip that speaks SMBus as a test scripts it, behind the board's own adapter and
// monitor: what the board's chips cannot do (a PEC, a block count, a byte refused) shown on the
// same wire.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tolvik/bus.h"
#include "tolvik/bus/smbus.h"
#include "tolvik/sim/adapter.h"
#include "tolvik/sim/slave.h"
#include "tolvik/wire/monitor.h"

namespace testing_support {

class ScriptedChip final : public tolvik::sim::Device {
 public:
  explicit ScriptedChip(uint8_t address) : address_(address) {}

  // The bytes it sends, in order, then 0xFF; with pec, after them the PEC of everything on the
  // wire since the transaction's START (corrupted, when asked, by one bit).
  std::deque<uint8_t> to_send;
  bool pec = false;
  bool corrupt_pec = false;
  // The written byte (counted from 1 in each transaction) it refuses; 0 for none.
  int refuse_byte = 0;
  std::vector<uint8_t> written;

  bool Address(uint8_t address, bool read) override {
    if (address != address_) return false;
    wire_.push_back(static_cast<uint8_t>(address << 1 | (read ? 1 : 0)));
    return true;
  }
  bool ByteWritten(uint8_t byte) override {
    wire_.push_back(byte);
    written.push_back(byte);
    return static_cast<int>(++written_in_transaction_) != refuse_byte;
  }
  uint8_t ByteToSend() override {
    uint8_t byte = 0xFF;
    if (!to_send.empty()) {
      byte = to_send.front();
      to_send.pop_front();
      if (to_send.empty() && pec) pec_next_ = true;
    } else if (pec_next_) {
      byte = tolvik::bus::Crc8(wire_) ^ (corrupt_pec ? 0x01 : 0x00);
      pec_next_ = false;
    }
    wire_.push_back(byte);
    return byte;
  }
  void Stopped() override {
    wire_.clear();
    written_in_transaction_ = 0;
    pec_next_ = false;
  }

 private:
  uint8_t address_;
  std::vector<uint8_t> wire_;
  size_t written_in_transaction_ = 0;
  bool pec_next_ = false;
};

// The chip on the adapter, watched by a monitor; the bus borrows the adapter.
struct ChipRig {
  explicit ChipRig(uint8_t address) : chip(address) {
    adapter.Attach(engine);
    adapter.SetProbe(&monitor);
  }
  ChipRig(const ChipRig&) = delete;
  ChipRig& operator=(const ChipRig&) = delete;

  tolvik::Bus Bus() {
    return tolvik::Bus::On(std::make_unique<tolvik::serial::BorrowedPort>(adapter)).value();
  }
  std::vector<std::string> Wire() const {
    std::vector<std::string> lines;
    for (const tolvik::wire::Transaction& t : monitor.transactions()) {
      lines.push_back(tolvik::wire::Format(t));
    }
    return lines;
  }

  ScriptedChip chip;
  tolvik::sim::SlaveEngine engine{chip};
  tolvik::wire::Monitor monitor;
  tolvik::sim::Adapter adapter;  // last: it calls into the engine and the monitor
};

}  // namespace testing_support
