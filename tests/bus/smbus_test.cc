// Each SMBus protocol on the wire, as Linux emulates it over plain I2C: the messages the monitor
// decodes, with and without PEC. The PEC values were worked out apart from the code under test
// (CRC-8, polynomial 0x07, over the address bytes and the data).
#include "tolvik/bus/smbus.h"

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "bus/chip_rig.h"
#include "gtest/gtest.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
using testing_support::ChipRig;

TEST(Crc8, IsThePecOfSmbus) {
  const std::string check = "123456789";
  EXPECT_EQ(tolvik::bus::Crc8(Bytes(check.begin(), check.end())), 0xF4);
  // Going on from a partial CRC is the CRC of the whole.
  const Bytes all = {0x54, 0x10, 0x55, 0x5A};
  EXPECT_EQ(tolvik::bus::Crc8(Bytes{0x55, 0x5A}, tolvik::bus::Crc8(Bytes{0x54, 0x10})),
            tolvik::bus::Crc8(all));
  EXPECT_EQ(tolvik::bus::Crc8(all), 0xCA);
}

// The chip at 0x2A (address bytes 0x54 and 0x55), command 0x10.
TEST(Smbus, EachProtocolIsItsMessagesOnTheWire) {
  constexpr uint8_t kChip = 0x2A;
  constexpr uint8_t kCommand = 0x10;
  const Bytes block = {1, 2, 3};
  const std::string kSending =
      "  (warning: read ended after an acknowledge: the slave was sending its next byte; the "
      "last byte read takes a not-acknowledge)";
  struct Case {
    const char* what;
    Bytes sent;  // what the chip sends, before its PEC
    std::function<void(tolvik::Bus&)> call;
    Lines wire;
    Lines wire_with_pec;
  };
  const Case cases[] = {
      {"quick write",
       {},
       [](tolvik::Bus& bus) { bus.WriteQuick(kChip).value(); },
       {"S 0x2A W A | P"},
       {"S 0x2A W A | P"}},
      // As Linux makes it: the STOP comes while the chip has begun to send. Its first bit here is
      // a 1, so SDA is free for the STOP; a 0 would hold it, and the next operation's check of
      // SDA would say so.
      {"quick read",
       {},
       [](tolvik::Bus& bus) { bus.WriteQuick(kChip, true).value(); },
       {"S 0x2A R A | P" + kSending},
       {"S 0x2A R A | P" + kSending}},
      {"byte write",
       {},
       [](tolvik::Bus& bus) { bus.WriteByte(kChip, kCommand).value(); },
       {"S 0x2A W A | 10 A | P"},
       {"S 0x2A W A | 10 A | 28 A | P"}},
      {"byte read",
       {0x5A},
       [](tolvik::Bus& bus) { EXPECT_EQ(bus.ReadByte(kChip).value(), 0x5A); },
       {"S 0x2A R A | 5A N | P"},
       {"S 0x2A R A | 5A A | CC N | P"}},
      {"byte data write",
       {},
       [](tolvik::Bus& bus) { bus.WriteByteData(kChip, kCommand, 0x5A).value(); },
       {"S 0x2A W A | 10 A | 5A A | P"},
       {"S 0x2A W A | 10 A | 5A A | 59 A | P"}},
      {"byte data read",
       {0x5A},
       [](tolvik::Bus& bus) { EXPECT_EQ(bus.ReadByteData(kChip, kCommand).value(), 0x5A); },
       {"S 0x2A W A | 10 A", "S 0x2A R A | 5A N | P"},
       {"S 0x2A W A | 10 A", "S 0x2A R A | 5A A | CA N | P"}},
      {"word data write",
       {},
       [](tolvik::Bus& bus) { bus.WriteWordData(kChip, kCommand, 0x1234).value(); },
       {"S 0x2A W A | 10 A | 34 A | 12 A | P"},
       {"S 0x2A W A | 10 A | 34 A | 12 A | D5 A | P"}},
      {"word data read, the low byte first",
       {0x34, 0x12},
       [](tolvik::Bus& bus) { EXPECT_EQ(bus.ReadWordData(kChip, kCommand).value(), 0x1234); },
       {"S 0x2A W A | 10 A", "S 0x2A R A | 34 A | 12 N | P"},
       {"S 0x2A W A | 10 A", "S 0x2A R A | 34 A | 12 A | 25 N | P"}},
      {"process call",
       {0x78, 0x56},
       [](tolvik::Bus& bus) {
         EXPECT_EQ(bus.ProcessCall(kChip, kCommand, 0x1234).value(), 0x5678);
       },
       {"S 0x2A W A | 10 A | 34 A | 12 A", "S 0x2A R A | 78 A | 56 N | P"},
       {"S 0x2A W A | 10 A | 34 A | 12 A", "S 0x2A R A | 78 A | 56 A | A4 N | P"}},
      {"block write",
       {},
       [&block](tolvik::Bus& bus) { bus.WriteBlockData(kChip, kCommand, block).value(); },
       {"S 0x2A W A | 10 A | 03 A | 01 A | 02 A | 03 A | P"},
       {"S 0x2A W A | 10 A | 03 A | 01 A | 02 A | 03 A | 0C A | P"}},
      {"block read, the chip's count first",
       {3, 1, 2, 3},
       [&block](tolvik::Bus& bus) { EXPECT_EQ(bus.ReadBlockData(kChip, kCommand).value(), block); },
       {"S 0x2A W A | 10 A", "S 0x2A R A | 03 A | 01 A | 02 A | 03 N | P"},
       {"S 0x2A W A | 10 A", "S 0x2A R A | 03 A | 01 A | 02 A | 03 A | 18 N | P"}},
      {"block process call",
       {3, 1, 2, 3},
       [&block](tolvik::Bus& bus) {
         EXPECT_EQ(bus.BlockProcessCall(kChip, kCommand, Bytes{9, 8}).value(), block);
       },
       {"S 0x2A W A | 10 A | 02 A | 09 A | 08 A", "S 0x2A R A | 03 A | 01 A | 02 A | 03 N | P"},
       {"S 0x2A W A | 10 A | 02 A | 09 A | 08 A",
        "S 0x2A R A | 03 A | 01 A | 02 A | 03 A | CF N | P"}},
      // The I2C block protocols carry no PEC, asked for or not.
      {"I2C block write",
       {},
       [&block](tolvik::Bus& bus) { bus.WriteI2cBlockData(kChip, kCommand, block).value(); },
       {"S 0x2A W A | 10 A | 01 A | 02 A | 03 A | P"},
       {"S 0x2A W A | 10 A | 01 A | 02 A | 03 A | P"}},
      {"I2C block read",
       {1, 2, 3},
       [&block](tolvik::Bus& bus) {
         EXPECT_EQ(bus.ReadI2cBlockData(kChip, kCommand, 3).value(), block);
       },
       {"S 0x2A W A | 10 A", "S 0x2A R A | 01 A | 02 A | 03 N | P"},
       {"S 0x2A W A | 10 A", "S 0x2A R A | 01 A | 02 A | 03 N | P"}},
  };
  for (const bool pec : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (pec ? ", with PEC" : ""));
      ChipRig rig(kChip);
      rig.chip.to_send.assign(c.sent.begin(), c.sent.end());
      rig.chip.pec = pec;
      tolvik::Bus bus = rig.Bus();
      bus.SetPec(pec);
      c.call(bus);
      EXPECT_EQ(rig.Wire(), pec ? c.wire_with_pec : c.wire);
      EXPECT_TRUE(rig.monitor.violations().empty());
      EXPECT_EQ(rig.monitor.state(), tolvik::wire::Monitor::State::kFindStart);
    }
  }
}

// i2c-dev's I2C_SMBUS takes a block whose byte 0 is its length, and gives one back so.
TEST(Smbus, TheTransferTakesAndGivesBlocksAsI2cDevDoes) {
  ChipRig rig(0x2A);
  rig.chip.to_send = {2, 0xAA, 0xBB};
  tolvik::Bus bus = rig.Bus();
  tolvik::bus::SmbusData data;
  ASSERT_TRUE(bus.Smbus(0x2A, 0, tolvik::bus::SmbusDirection::kRead, 0x07,
                        tolvik::bus::SmbusSize::kBlockData, data));
  EXPECT_EQ(Bytes(data.block.begin(), data.block.begin() + 3), (Bytes{2, 0xAA, 0xBB}));
  // The broken I2C block read is 32 bytes, whatever its length byte says.
  tolvik::bus::SmbusData broken;
  broken.block[0] = 4;
  ASSERT_TRUE(bus.Smbus(0x2A, 0, tolvik::bus::SmbusDirection::kRead, 0x00,
                        tolvik::bus::SmbusSize::kI2cBlockBroken, broken));
  EXPECT_EQ(broken.block[0], 32);
  EXPECT_EQ(rig.Wire().back().size(), std::string("S 0x2A R A").size() + 32 * 7 + 4);
  tolvik::bus::SmbusData none;
  EXPECT_EQ(
      bus.Smbus(0x2A, 0, tolvik::bus::SmbusDirection::kRead, 0, tolvik::bus::SmbusSize{9}, none)
          .error()
          .code,
      EOPNOTSUPP);
}

}  // namespace
