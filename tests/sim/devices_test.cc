// The two chips as the programs meet them over the wire.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/sim/board_fixture.h"

namespace sim_test {
namespace {

using tolvik::sim::Converter;
using tolvik::wire::Transaction;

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

// NXP's chip overwrites the pins with every byte "sent and acknowledged", however many come in
// one transaction; the last one stays.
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

// After power-up 0x80, and after every read the conversion its last acknowledge started: the
// closing not-acknowledge starts none, so an input moved just before it is not in the next
// read's first byte.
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
  // Input 0 at 0.50 V: 0.5 x 255/4 = 31.875 -> 32; both conversions of the first read sample
  // it, and the 1.0 V set before the not-acknowledge is sampled only by the next read's own
  // acknowledges: 1.0 x 255/4 = 63.75 -> 64. Then 3.0 V: 191.25 -> 191.
  EXPECT_EQ(read_two(1.0), (std::pair<int, int>{0x80, 32}));
  EXPECT_EQ(read_two(3.0), (std::pair<int, int>{32, 64}));
  EXPECT_EQ(read_two(3.0), (std::pair<int, int>{64, 191}));
  EXPECT_TRUE(rig.board.monitor().violations().empty());
}

// START, the read address, `count` bytes each acknowledged but the last, STOP: the bytes read.
std::vector<uint8_t> ReadConverter(Rig& rig, int count) {
  rig.master.I2CStart();
  rig.WriteByte(0x91);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) {
    bytes.push_back(rig.master.ReadByte());
    if (i + 1 < count) {
      rig.master.MasterAck();
    } else {
      rig.master.MasterNack();
    }
  }
  rig.master.I2CStop();
  return bytes;
}

TEST(Converter, AutoIncrementFiveByteReadIsStaleThenEachChannel) {
  Rig rig;
  rig.WriteDevice(0x48, 0x04, 0x00);
  ReadConverter(rig, 5);
  // Defaults 0.50, 1.50, 2.50, 3.50 V: 31.875, 95.625, 159.375, 223.125.
  EXPECT_EQ(rig.Last().bytes, (std::vector<uint8_t>{0x91, 0x80, 32, 96, 159, 223}));
  EXPECT_EQ(rig.Last().acked, (std::vector<bool>{true, true, true, true, true, false}));
  EXPECT_TRUE(rig.Last().stopped);
}

// The data sheet names the acknowledge clock, and a conversion "executed while transmitting the
// result of the previous conversion": one starts at each acknowledge that leads into a byte
// sent. Reading five bytes from channel 0 converts at the address's acknowledge (channel 0)
// and at the four master acknowledges (1, 2, 3, and 0 again), so the conversion of channel 0
// is left unsent and the next read starts with it, then goes on with 1, 2, 3 and 0. Were the
// closing not-acknowledge to convert too, the second read would start with channel 1 (96).
TEST(Converter, SecondAutoIncrementReadStartsWithTheConversionOfItsLastAcknowledge) {
  Rig rig;
  rig.WriteDevice(0x48, 0x04, 0x00);
  EXPECT_EQ(ReadConverter(rig, 5), (std::vector<uint8_t>{0x80, 32, 96, 159, 223}));
  EXPECT_EQ(rig.board.converter().channel(), 1);
  EXPECT_EQ(ReadConverter(rig, 5), (std::vector<uint8_t>{32, 96, 159, 223, 32}));
  EXPECT_EQ(ReadConverter(rig, 1), (std::vector<uint8_t>{96}));
}

// Input programming by the data sheet's rules, with AIN0..AIN3 at 2.0, 0.5, 1.0 and 1.5 V. A
// code is round(volts x 255 / 4), halves up; a difference goes out in two's complement:
//   AIN0 2.0 V: 127.5 -> 128 = 0x80     AIN0-AIN3 +0.5 V: 31.875 -> 32 = 0x20
//   AIN1 0.5 V: 31.875 -> 32 = 0x20     AIN1-AIN3 -1.0 V: -63.75 -> -64 = 256 - 64 = 0xC0
//   AIN2 1.0 V: 63.75 -> 64 = 0x40      AIN2-AIN3 -0.5 V: -31.875 -> -32 = 256 - 32 = 0xE0
//   AIN3 1.5 V: 95.625 -> 96 = 0x60     AIN0-AIN1 +1.5 V: 95.625 -> 96 = 0x60
// A channel number the mode does not have selects the mode's highest channel.
constexpr tolvik::sim::BoardOptions kDataSheetInputs{.ain = {2.0, 0.5, 1.0, 1.5}};

TEST(Converter, EachInputModeReadsItsChannelsAsTheDataSheetSays) {
  struct Case {
    uint8_t control;
    int channel;   // the channel of the mode it selects
    uint8_t code;  // what the read after it sends, after the stale byte
    const char* why;
  };
  const Case cases[] = {
      // Four single-ended inputs.
      {0x00, 0, 0x80, "AIN0"},
      {0x01, 1, 0x20, "AIN1"},
      {0x02, 2, 0x40, "AIN2"},
      {0x03, 3, 0x60, "AIN3"},
      // Three differential inputs against AIN3.
      {0x10, 0, 0x20, "AIN0-AIN3"},
      {0x11, 1, 0xC0, "AIN1-AIN3"},
      {0x12, 2, 0xE0, "AIN2-AIN3"},
      {0x13, 2, 0xE0, "no channel 3: the highest, AIN2-AIN3, not AIN3 (0x60)"},
      // AIN0 and AIN1 single-ended, AIN2-AIN3 differential.
      {0x20, 0, 0x80, "AIN0"},
      {0x21, 1, 0x20, "AIN1"},
      {0x22, 2, 0xE0, "AIN2-AIN3, not AIN2 (0x40)"},
      {0x23, 2, 0xE0, "no channel 3: the highest, AIN2-AIN3"},
      // Two differential inputs.
      {0x30, 0, 0x60, "AIN0-AIN1"},
      {0x31, 1, 0xE0, "AIN2-AIN3"},
      {0x32, 1, 0xE0, "no channel 2: the highest, AIN2-AIN3, not AIN2 (0x40)"},
      {0x33, 1, 0xE0, "no channel 3: the highest, AIN2-AIN3, not AIN3 (0x60)"},
      // The output and auto-increment bits leave the input programming alone.
      {0x71, 1, 0xE0, "output on, two differential: AIN2-AIN3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Rig rig(kDataSheetInputs);
    rig.WriteDevice(0x48, c.control, 0x00);
    EXPECT_EQ(static_cast<int>(rig.board.converter().mode()), (c.control >> 4) & 3);
    EXPECT_EQ(rig.board.converter().channel(), c.channel);
    EXPECT_EQ(ReadConverter(rig, 2), (std::vector<uint8_t>{0x80, c.code}));
  }
}

// Auto-increment steps over the mode's channels and wraps after its last one; from a channel
// the mode does not have it starts on the highest, so the next is channel 0. Each read begins
// with 0x80, the power-up byte.
TEST(Converter, AutoIncrementWrapsOverTheModesChannels) {
  struct Case {
    uint8_t control;
    std::vector<uint8_t> bytes;
    const char* why;
  };
  const Case cases[] = {
      {0x34, {0x80, 0x60, 0xE0, 0x60, 0xE0}, "two differential: +1.5 V, -0.5 V, twice"},
      {0x37, {0x80, 0xE0, 0x60, 0xE0}, "two differential from 3: channel 1, then 0, 1"},
      {0x14, {0x80, 0x20, 0xC0, 0xE0, 0x20}, "three differential: 0, 1, 2, then 0"},
      {0x27, {0x80, 0xE0, 0x80, 0x20, 0xE0}, "mixed from 3: channel 2, then 0, 1, 2"},
      {0x06, {0x80, 0x40, 0x60, 0x80, 0x20, 0x40}, "four single-ended from 2: 2, 3, 0, 1, 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Rig rig(kDataSheetInputs);
    rig.WriteDevice(0x48, c.control, 0x00);
    EXPECT_EQ(ReadConverter(rig, static_cast<int>(c.bytes.size())), c.bytes);
  }
}

TEST(Converter, DifferenceCodeIsTwosComplementRoundedHalfUpAndLimited) {
  struct Case {
    double volts;
    uint8_t code;
  };
  const Case cases[] = {
      {0.0, 0x00},
      {0.0078, 0x00},   // +0.497 -> 0
      {-0.0078, 0x00},  // -0.497 -> 0
      {-0.0079, 0xFF},  // -0.504 -> -1
      {1.5, 0x60},      // 95.625 -> 96
      {-1.5, 0xA0},     // -95.625 -> -96 = 256 - 96 = 160
      {1.99, 0x7F},     // 126.86 -> 127
      {2.0, 0x7F},      // 127.5 is past the top, 127
      {-2.0, 0x81},     // -127.5 -> -127 = 256 - 127 = 129
      {-2.1, 0x80},     // -133.9: past the bottom, -128
      {4.0, 0x7F},      // 255: limited to 127
      {-4.0, 0x80},     // -255: limited to -128
      {std::numeric_limits<double>::quiet_NaN(), 0x00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Converter::DifferenceCode(c.volts), c.code) << c.volts << " V";
  }
}

TEST(Converter, WriteSetsControlAndLatchesEachDacValue) {
  struct Case {
    uint8_t control;
    uint8_t data;
    std::optional<double> volts;  // none: output-enable off, the output high-impedance
  };
  const Case cases[] = {
      {0x40, 0x7F, 127 * 4.0 / 255}, {0x43, 0xFF, 4.0}, {0x00, 0xFF, std::nullopt},
      {0x04, 0x00, std::nullopt},    {0x44, 0x00, 0.0},
  };
  Rig rig;
  for (const Case& c : cases) {
    rig.WriteDevice(0x48, c.control, c.data);
    const Converter& converter = rig.board.converter();
    EXPECT_EQ(converter.control(), c.control);
    EXPECT_EQ(converter.channel(), c.control & 3);
    EXPECT_EQ(converter.dac(), c.data);
    EXPECT_EQ(converter.output_enabled(), c.volts.has_value());
    ASSERT_EQ(converter.output_volts().has_value(), c.volts.has_value());
    if (c.volts) {
      EXPECT_DOUBLE_EQ(*converter.output_volts(), *c.volts);
    }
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
    tolvik::sim::BoardOptions options;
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
