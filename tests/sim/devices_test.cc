// The two chips as the programs meet them over the wire.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/sim/board_fixture.h"

namespace sim_test {
namespace {

using sim::Converter;
using sim::Transaction;

TEST(Expander, HeldPinReadsLowWhileItsLatchIsHigh) {
  Rig rig({.pins_held_low = 0x05});
  EXPECT_EQ(rig.board.expander().latch(), 0xFF);  // power-up
  EXPECT_EQ(rig.Read(0x20), 0xFA);

  rig.WriteDevice(0x20, 0, 0x0F);
  EXPECT_EQ(rig.board.expander().latch(), 0x0F);
  EXPECT_EQ(rig.board.expander().pins(), 0x0A);
  EXPECT_EQ(rig.Read(0x20), 0x0A);

  rig.board.expander().SetHeldLow(0);
  EXPECT_EQ(rig.Read(0x20), 0x0F);
  EXPECT_EQ(rig.unanswered, 0);
}

TEST(Expander, LatchesEachByteOfALongWrite) {
  Rig rig;
  rig.master.I2CStart();
  rig.WriteByte(0x40);
  rig.WriteByte(0x12);
  EXPECT_EQ(rig.board.expander().latch(), 0x12);
  rig.WriteByte(0x34);
  EXPECT_EQ(rig.board.expander().latch(), 0x34);
  rig.master.I2CStop();
  EXPECT_EQ(rig.Last(), (Transaction{{0x40, 0x12, 0x34}, {true, true, true}, true}));
}

TEST(Converter, InputCodeRoundsHalfUpAndLimits) {
  struct Case {
    double volts;
    int code;
  };
  const Case cases[] = {
      {0.0, 0},    {4.0, 255},  {2.0, 128},   // 127.5 goes up
      {3.0, 191},  {0.0078, 0}, {0.0079, 1},  // 0.497 and 0.504
      {3.99, 254}, {5.0, 255},  {-1.0, 0},   {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Converter::InputCode(c.volts), c.code) << c.volts << " V";
  }
}

// After power-up, and after every read, the first byte is the conversion the last
// acknowledge clock started: the closing not-acknowledge clocks one too.
TEST(Converter, FirstByteOfEachReadIsThePreviousConversion) {
  Rig rig;
  auto read_two = [&rig](double volts_before_nack) {
    rig.master.I2CStart();
    rig.WriteByte(0x91);
    const uint8_t stale = rig.master.ReadByte();
    rig.master.MasterAck();
    const uint8_t fresh = rig.master.ReadByte();
    rig.board.converter().SetInput(0, volts_before_nack);
    rig.master.MasterNack();
    rig.master.I2CStop();
    return std::pair<int, int>{stale, fresh};
  };
  EXPECT_EQ(read_two(1.0), (std::pair<int, int>{0x80, 32}));  // 0.50 V: 31.875
  EXPECT_EQ(read_two(3.0), (std::pair<int, int>{64, 64}));    // sampled at 1.0 V
  EXPECT_EQ(read_two(3.0), (std::pair<int, int>{191, 191}));
  EXPECT_TRUE(rig.board.monitor().violations().empty());
}

TEST(Converter, AutoIncrementFiveByteReadIsStaleThenEachChannel) {
  Rig rig;
  rig.WriteDevice(0x48, 0x04, 0x00);
  rig.master.I2CStart();
  rig.WriteByte(0x91);
  for (int i = 0; i < 4; ++i) {
    rig.master.ReadByte();
    rig.master.MasterAck();
  }
  rig.master.ReadByte();
  rig.master.MasterNack();
  rig.master.I2CStop();
  // Defaults 0.50, 1.50, 2.50, 3.50 V: 31.875, 95.625, 159.375, 223.125.
  EXPECT_EQ(
      rig.Last(),
      (Transaction{{0x91, 0x80, 32, 96, 159, 223}, {true, true, true, true, true, false}, true}));
}

TEST(Converter, WriteSetsControlAndLatchesEachDacValue) {
  struct Case {
    uint8_t control;
    uint8_t data;
    bool enabled;
    double volts;
  };
  const Case cases[] = {
      {0x40, 0x7F, true, 127 * 4.0 / 255},
      {0x43, 0xFF, true, 4.0},
      {0x00, 0xFF, false, 0.0},
      {0x04, 0x00, false, 0.0},
  };
  Rig rig;
  for (const Case& c : cases) {
    rig.WriteDevice(0x48, c.control, c.data);
    const Converter& converter = rig.board.converter();
    EXPECT_EQ(converter.control(), c.control);
    EXPECT_EQ(converter.channel(), c.control & 3);
    EXPECT_EQ(converter.dac(), c.data);
    EXPECT_EQ(converter.output_enabled(), c.enabled);
    EXPECT_DOUBLE_EQ(converter.output_volts(), c.volts);
  }

  rig.master.I2CStart();
  rig.WriteByte(0x90);
  rig.WriteByte(0x40);
  rig.WriteByte(0x10);
  EXPECT_EQ(rig.board.converter().dac(), 0x10);
  rig.WriteByte(0x20);
  EXPECT_EQ(rig.board.converter().dac(), 0x20);
  rig.master.I2CStop();
  EXPECT_EQ(rig.unanswered, 0);
}

TEST(Board, AbsentDeviceNeverAnswersWhileTheOtherDoes) {
  struct Case {
    sim::BoardOptions options;
    uint8_t absent;
    uint8_t present;
  };
  const Case cases[] = {
      {{.expander_present = false}, 0x20, 0x48},
      {{.converter_present = false}, 0x48, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.absent});
    Rig rig(c.options);
    rig.WriteDevice(c.absent, 0x40, 0x00);
    const int bytes = c.absent == 0x48 ? 3 : 2;
    EXPECT_EQ(rig.unanswered, bytes);
    EXPECT_EQ(rig.Last().acked, std::vector<bool>(bytes, false));
    // Nobody pulls SDA, so a read sees a released bus.
    EXPECT_EQ(rig.Read(c.absent), 0xFF);
    EXPECT_FALSE(rig.Last().acked[0]);

    rig.unanswered = 0;
    rig.WriteDevice(c.present, 0x40, 0x00);
    rig.Read(c.present);
    EXPECT_EQ(rig.unanswered, 0);
  }
}

// A master that gives up half-way through a byte and sends STOP: the devices must let go of
// the bus, keep no half byte, ignore clocks until the next START, and answer the next
// transaction as if nothing happened.
TEST(Board, StopInTheMiddleOfAByteLeavesBothDevicesReady) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> break_off;
  };
  const Case cases[] = {
      {"expander write",
       [](Rig& rig) {
         rig.WriteByte(0x40);
         rig.WriteBits(0x00, 3);
       }},
      {"converter control byte",
       [](Rig& rig) {
         rig.WriteByte(0x90);
         rig.WriteBits(0x47, 5);
       }},
      {"converter data byte",
       [](Rig& rig) {
         rig.WriteByte(0x90);
         rig.WriteByte(0x00);
         rig.WriteBits(0xFF, 4);
       }},
      // SDA can only rise for the STOP while the slave sends a 1, so these read ones.
      {"expander read",
       [](Rig& rig) {
         rig.WriteByte(0x41);
         rig.ReadBits(4);
       }},
      {"converter read",
       [](Rig& rig) {
         rig.board.converter().SetInput(0, 4.0);
         rig.WriteByte(0x91);
         rig.master.ReadByte();
         rig.master.MasterAck();
         rig.ReadBits(3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.master.I2CStart();
    c.break_off(rig);
    rig.master.I2CStop();

    EXPECT_TRUE(rig.SdaHigh());
    EXPECT_TRUE(rig.Last().stopped);

    // A byte of zeros with no START: nobody may take it, nor acknowledge it.
    rig.WriteBits(0x00, 8);
    rig.master.LineControl(1);
    rig.master.LineControl(3);
    EXPECT_TRUE(rig.master.LineControl(4));
    rig.master.LineControl(1);
    rig.master.LineControl(3);  // idle again, as the programs leave it

    const std::vector<std::string>& violations = rig.board.monitor().violations();
    ASSERT_EQ(violations.size(), 2u);
    EXPECT_NE(violations[0].find("STOP in the middle of a byte"), std::string::npos)
        << violations[0];
    EXPECT_NE(violations[1].find("SCL clocked with no START"), std::string::npos) << violations[1];
    EXPECT_EQ(rig.board.expander().latch(), 0xFF);
    EXPECT_EQ(rig.board.converter().control(), 0x00);
    EXPECT_EQ(rig.board.converter().dac(), 0x00);

    rig.WriteDevice(0x20, 0, 0x5A);
    EXPECT_EQ(rig.Read(0x20), 0x5A);
    rig.WriteDevice(0x48, 0x41, 0x33);
    EXPECT_EQ(rig.Read(0x48), 96);  // input 1 at 1.50 V
    EXPECT_EQ(rig.board.converter().dac(), 0x33);
    EXPECT_EQ(rig.unanswered, 0);
    EXPECT_EQ(violations.size(), 2u);
  }
}

}  // namespace
}  // namespace sim_test
