// A board with the programs' own master on its adapter, plus the half-finished sequences a
// master can leave behind, which the programs themselves never send.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "demo/transactions.h"
#include "tolvik/bus/master.h"
#include "tolvik/serial/port.h"
#include "tolvik/sim/board.h"

namespace sim_test {

struct Rig {
  explicit Rig(const tolvik::sim::BoardOptions& options = {}) : board(options) {}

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

  bool SdaHigh() { return (*board.adapter().ModemStatus() & tolvik::serial::kCts) != 0; }

  const tolvik::wire::Transaction& Last() { return board.monitor().transactions().back(); }

  // The master's transactions, counting the bytes they say went unanswered.
  uint8_t Read(uint8_t address) {
    const demo::Reply reply = demo::ReadDevice(master, address, 1, slots);
    unanswered += reply.unanswered;
    return reply.value;
  }
  void WriteDevice(uint8_t address, uint8_t control, uint8_t data) {
    unanswered += demo::WriteDevice(master, address, control, data);
  }
  void WriteByte(uint8_t value) { unanswered += master.WriteByte(value) ? 0 : 1; }

  tolvik::sim::Board board;
  tolvik::bus::Master master{board.adapter()};
  int unanswered = 0;
  std::array<uint8_t, demo::kReadBufferSlots> slots{};
};

}  // namespace sim_test
