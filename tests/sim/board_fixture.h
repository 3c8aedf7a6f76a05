// A board with the programs' own master on its adapter, plus the half-finished sequences a
// master can leave behind, which the programs themselves never send.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "bus/i2c.h"
#include "serial/port.h"
#include "sim/board.h"

namespace sim_test {

class CountingReports final : public bus::Reports {
 public:
  void NoAcknowledge() override { ++no_acknowledge; }
  int no_acknowledge = 0;
};

struct Rig {
  explicit Rig(const sim::BoardOptions& options = {}) : board(options) {}

  // The first `count` bits of value, MSB first, as WriteByte clocks them.
  void WriteBits(uint8_t value, int count) {
    for (int i = 0; i < count; ++i) {
      const uint8_t d = (value >> (7 - i)) & 1;
      master.LineControl(d);
      master.LineControl(d + 2);
      master.LineControl(d);
    }
  }

  // `count` bits, as ReadByte clocks them.
  void ReadBits(int count) {
    master.LineControl(1);
    for (int i = 0; i < count; ++i) {
      master.LineControl(3);
      master.LineControl(4);
      master.LineControl(1);
    }
  }

  // From SCL low after an acknowledge: SDA up, SCL up, SDA down under the high clock.
  void RepeatedStart() {
    master.LineControl(1);
    master.LineControl(3);
    master.LineControl(2);
    master.LineControl(0);
  }

  bool SdaHigh() { return (*board.adapter().ModemStatus() & serial::kCts) != 0; }

  const sim::Transaction& Last() { return board.monitor().transactions().back(); }

  uint8_t Read(uint8_t address) { return master.ReadDevice(address, 1, slots); }

  sim::Board board;
  CountingReports reports;
  bus::Master master{board.adapter(), reports};
  std::array<uint8_t, bus::kReadBufferSlots> slots{};
};

}  // namespace sim_test
