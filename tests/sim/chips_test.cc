// The chips people hang on the bus, as their data sheets have them, through the bus alone: the
// expected bytes are worked out by hand from the data sheets' tables and figures.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tolvik/bus.h"
#include "tolvik/message.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/chips.h"
#include "tolvik/sim/eeprom.h"
#include "tolvik/sim/lm75.h"
#include "tolvik/sim/open.h"

namespace sim_test {
namespace {

using Bytes = std::vector<uint8_t>;

struct OnBoard {
  explicit OnBoard(const tolvik::sim::BoardOptions& options)
      : board(std::make_shared<tolvik::sim::Board>(options)),
        bus(tolvik::sim::Open(board).value()) {}

  // Waits out a write cycle: one quick write after another until the chip answers; returns how
  // many it refused.
  int Poll(uint8_t address) {
    int refused = 0;
    while (true) {
      const tolvik::Status answer = bus.WriteQuick(address);
      if (answer) return refused;
      EXPECT_EQ(answer.error().code, ENXIO);
      if (++refused > 1000) return refused;
    }
  }

  Bytes Read(uint8_t address, uint8_t word, size_t length) {
    return bus.ReadI2cBlockData(address, word, length).value();
  }

  std::shared_ptr<tolvik::sim::Board> board;
  tolvik::Bus bus;
};

tolvik::sim::BoardOptions With(const std::string& kind, uint8_t address) {
  tolvik::sim::BoardOptions options;
  options.devices = {{kind, address}};
  return options;
}

TEST(Eeprom, A24c02PageWriteWrapsWithinItsEightBytePage) {
  struct Case {
    const char* name;
    uint8_t word;
    Bytes written;
    uint8_t read_from;
    Bytes read;  // 8 bytes from read_from
  };
  const Case cases[] = {
      // One byte: "Byte Write".
      {"a byte", 0x13, {0xA5}, 0x10, {0xFF, 0xFF, 0xFF, 0xA5, 0xFF, 0xFF, 0xFF, 0xFF}},
      // A whole page, 0x10 to 0x17.
      {"a page", 0x10, {1, 2, 3, 4, 5, 6, 7, 8}, 0x10, {1, 2, 3, 4, 5, 6, 7, 8}},
      // From 0x16, the third byte goes to 0x10: the low 3 bits count, the page stays.
      {"past the end", 0x16, {0xA, 0xB, 0xC, 0xD}, 0x10, {0xC, 0xD, 0xFF, 0xFF, 0xFF, 0xFF, 0xA, 0xB}},
      // Ten bytes into one page: the last two overwrite the first two.
      {"more than a page",
       0x18,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       0x18,
       {8, 9, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnBoard rig(With("24c02", 0x50));
    ASSERT_TRUE(rig.bus.WriteI2cBlockData(0x50, c.word, c.written));
    rig.Poll(0x50);
    EXPECT_EQ(rig.Read(0x50, c.read_from, 8), c.read);
  }
}

TEST(Eeprom, A24c32TakesTwoAddressBytesAndThirtyTwoBytePages) {
  OnBoard rig(With("24c32", 0x57));
  // Word address 0x0FFE, high byte first, then four bytes: the page is 0x0FE0 to 0x0FFF, so the
  // last two wrap to 0x0FE0 and 0x0FE1.
  tolvik::Message write{0x57, 0, {0x0F, 0xFE, 0x11, 0x22, 0x33, 0x44}};
  ASSERT_TRUE(rig.bus.Transfer(std::span(&write, 1)));
  rig.Poll(0x57);
  // The unused high bits of the word address are ignored: 0xFF 0xE0 is 0x0FE0.
  tolvik::Message messages[] = {{0x57, 0, {0xFF, 0xE0}},
                                {0x57, tolvik::kRead, Bytes(2)},
                                {0x57, 0, {0x0F, 0xFE}},
                                {0x57, tolvik::kRead, Bytes(2)}};
  ASSERT_TRUE(rig.bus.Transfer(messages));
  EXPECT_EQ(messages[1].data, (Bytes{0x33, 0x44}));
  EXPECT_EQ(messages[3].data, (Bytes{0x11, 0x22}));
}

TEST(Eeprom, ReadsRollOverAndTheCounterIsKeptBetweenTransactions) {
  OnBoard rig(With("24c02", 0x50));
  ASSERT_TRUE(rig.bus.WriteI2cBlockData(0x50, 0xF8, Bytes{0, 1, 2, 3, 4, 5, 6, 7}));
  rig.Poll(0x50);
  ASSERT_TRUE(rig.bus.WriteI2cBlockData(0x50, 0x00, Bytes{0x80, 0x81}));
  rig.Poll(0x50);
  // "Sequential Read" from 0xFE: 0xFE, 0xFF, then the counter rolls over to 0x00.
  EXPECT_EQ(rig.Read(0x50, 0xFE, 4), (Bytes{6, 7, 0x80, 0x81}));
  // "Current Address Read": where the last read left the counter, 0x02, then 0x03.
  EXPECT_EQ(rig.bus.ReadByte(0x50).value(), 0xFF);
  EXPECT_EQ(rig.bus.ReadByte(0x50).value(), 0xFF);
  // "Random Read" moves it: word address, repeated START, read; then on from there.
  EXPECT_EQ(rig.bus.ReadByteData(0x50, 0xF9).value(), 1);
  EXPECT_EQ(rig.bus.ReadByte(0x50).value(), 2);
}

TEST(Eeprom, BusyForItsWriteCycleItAcknowledgesNothingUntilItIsDone) {
  OnBoard rig(With("24c02", 0x50));
  ASSERT_TRUE(rig.bus.WriteByteData(0x50, 0x42, 0x99));
  const auto* chip = dynamic_cast<const tolvik::sim::Eeprom*>(rig.board->ChipAt(0x50));
  ASSERT_NE(chip, nullptr);
  EXPECT_TRUE(chip->busy());
  // Its own address is not acknowledged, for a read as for a write.
  EXPECT_EQ(rig.bus.ReadByteData(0x50, 0x42).error().code, ENXIO);
  const int refused = rig.Poll(0x50);
  // A master polling as fast as the port lets it meets several refusals, and not for ever.
  EXPECT_GE(refused, 3);
  EXPECT_LT(refused, 20);
  EXPECT_FALSE(chip->busy());
  EXPECT_EQ(rig.bus.ReadByteData(0x50, 0x42).value(), 0x99);
  // A read starts no write cycle.
  EXPECT_TRUE(rig.bus.WriteQuick(0x50));
}

TEST(Eeprom, AWriteEndedByARepeatedStartStoresNothingAndStartsNoCycle) {
  OnBoard rig(With("24c02", 0x50));
  tolvik::Message messages[] = {{0x50, 0, {0x20, 0x5A, 0x5B}}, {0x50, tolvik::kRead, Bytes(1)}};
  ASSERT_TRUE(rig.bus.Transfer(messages));
  EXPECT_TRUE(rig.bus.WriteQuick(0x50)) << "no write cycle began";
  EXPECT_EQ(rig.Read(0x50, 0x20, 2), (Bytes{0xFF, 0xFF}));
}

TEST(Eeprom, ComesUpHoldingWhatItWasGiven) {
  tolvik::sim::BoardOptions options = With("24c02", 0x51);
  options.devices[0].contents = Bytes(256, 0x00);
  options.devices[0].contents[0x80] = 0x7E;
  OnBoard rig(options);
  EXPECT_EQ(rig.Read(0x51, 0x7F, 3), (Bytes{0x00, 0x7E, 0x00}));
  ASSERT_TRUE(rig.bus.WriteByteData(0x51, 0x7F, 0x01));
  rig.Poll(0x51);
  const auto* chip = dynamic_cast<const tolvik::sim::Eeprom*>(rig.board->ChipAt(0x51));
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->memory()[0x7F], 0x01);
  EXPECT_EQ(chip->memory().size(), 256u);
}

TEST(Lm75, ReadsItsTemperatureAsNineBitsOfTwosComplement) {
  // "Temperature Data Format": the 9-bit value in the top bits of the two bytes.
  const struct {
    double celsius;
    Bytes read;
  } cases[] = {
      {125.0, {0x7D, 0x00}},  // 0FAh
      {25.0, {0x19, 0x00}},   // 032h
      {0.5, {0x00, 0x80}},    // 001h
      {0.0, {0x00, 0x00}},    // 000h
      {-0.5, {0xFF, 0x80}},   // 1FFh
      {-25.0, {0xE7, 0x00}},  // 1CEh
      {-55.0, {0xC9, 0x00}},  // 192h
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.celsius);
    tolvik::sim::BoardOptions options = With("lm75", 0x49);
    options.temperature = c.celsius;
    OnBoard rig(options);
    EXPECT_EQ(rig.Read(0x49, 0x00, 2), c.read);
  }
}

TEST(Lm75, ThePointerIsKeptAndTheLimitsComeUpAt80And75) {
  OnBoard rig(With("lm75", 0x48));
  // Power-up: pointer 0, so a plain read is the temperature (25 degrees).
  tolvik::Message read{0x48, tolvik::kRead, Bytes(2)};
  ASSERT_TRUE(rig.bus.Transfer(std::span(&read, 1)));
  EXPECT_EQ(read.data, (Bytes{0x19, 0x00}));
  // T_OS 80 degrees (0A0h), T_HYST 75 (096h), the configuration 0.
  EXPECT_EQ(rig.Read(0x48, 0x03, 2), (Bytes{0x50, 0x00}));
  EXPECT_EQ(rig.Read(0x48, 0x02, 2), (Bytes{0x4B, 0x00}));
  EXPECT_EQ(rig.bus.ReadByteData(0x48, 0x01).value(), 0x00);
  // The pointer stays at the configuration for a read without a pointer write.
  EXPECT_EQ(rig.bus.ReadByte(0x48).value(), 0x00);
  // T_OS written MSB first keeps its 9 bits: 90.5 degrees, the low 7 bits dropped.
  tolvik::Message write{0x48, 0, {0x03, 0x5A, 0xFF}};
  ASSERT_TRUE(rig.bus.Transfer(std::span(&write, 1)));
  ASSERT_TRUE(rig.bus.Transfer(std::span(&read, 1)));
  EXPECT_EQ(read.data, (Bytes{0x5A, 0x80}));
}

TEST(Lm75, ShutdownKeepsTheLastReading) {
  OnBoard rig(With("lm75", 0x4F));
  auto* sensor = dynamic_cast<tolvik::sim::Lm75*>(rig.board->ChipAt(0x4F));
  ASSERT_NE(sensor, nullptr);
  ASSERT_TRUE(rig.bus.WriteByteData(0x4F, 0x01, 0x01));  // shutdown
  sensor->SetTemperature(30.0);
  EXPECT_EQ(rig.Read(0x4F, 0x00, 2), (Bytes{0x19, 0x00})) << "still 25 degrees";
  ASSERT_TRUE(rig.bus.WriteByteData(0x4F, 0x01, 0x00));  // converting again
  EXPECT_EQ(rig.Read(0x4F, 0x00, 2), (Bytes{0x1E, 0x00}));
}

// What a chip takes badly is its own watcher's to say, at the chip's address; the monitor itself
// knows only I2C.
TEST(ChipWatchers, WarnOfWhatTheirChipTakesBadlyAndNothingElse) {
  const std::string wraps =
      "EEPROM page write runs past its page's end: it wraps and overwrites what it wrote first";
  const std::string busy = "EEPROM written while busy with its write cycle: it takes none of it";
  const std::string auto_increment =
      "converter auto-increments with its analog output off: on the internal oscillator its "
      "conversions can go wrong";
  {
    SCOPED_TRACE("an EEPROM");
    OnBoard rig(With("24c02", 0x50));
    // Six bytes from 0x12 end at 0x17, the page's last; five from 0x14 run past it.
    ASSERT_TRUE(rig.bus.WriteI2cBlockData(0x50, 0x12, Bytes(6, 1)));
    rig.Poll(0x50);
    ASSERT_TRUE(rig.bus.WriteI2cBlockData(0x50, 0x14, Bytes(5, 2)));
    // Sent on through the not-acknowledge, as I2C_M_IGNORE_NAK does, while the chip is busy.
    tolvik::Message pushed{0x50, tolvik::kIgnoreNak, {0x00, 0x03}};
    ASSERT_TRUE(rig.bus.Transfer(std::span(&pushed, 1)));
    const auto& transactions = rig.board->monitor().transactions();
    ASSERT_GE(transactions.size(), 3u);
    EXPECT_TRUE(transactions[0].warnings.empty());
    EXPECT_EQ(transactions[transactions.size() - 2].warnings, std::vector<std::string>{wraps});
    EXPECT_EQ(transactions.back().warnings,
              (std::vector<std::string>{"byte clocked after an address nobody acknowledged", busy}));
  }
  const struct {
    const char* kind;
    uint8_t address;
    std::vector<std::string> warnings;
  } cases[] = {
      {"converter", 0x4C, {auto_increment}},
      // The same bytes mean nothing of the kind to a sensor at 0x48.
      {"lm75", 0x48, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    OnBoard rig(With(c.kind, c.address));
    ASSERT_TRUE(rig.bus.WriteByte(c.address, 0x04));  // control: auto-increment, output off
    ASSERT_TRUE(rig.bus.ReadByte(c.address));
    EXPECT_EQ(rig.board->monitor().transactions().back().warnings, c.warnings);
  }
}

TEST(ChipKinds, EachRowMakesItsChipAtTheAddressesItsPinsAllow) {
  for (const tolvik::sim::ChipKind& kind : tolvik::sim::ChipKinds()) {
    SCOPED_TRACE(kind.name);
    for (const tolvik::sim::AddressRange& range : kind.addresses) {
      for (const uint8_t address : {range.first, range.last}) {
        OnBoard rig(With(kind.name, address));
        EXPECT_TRUE(rig.bus.WriteQuick(address)) << static_cast<int>(address);
        EXPECT_EQ(rig.bus.WriteQuick(static_cast<uint8_t>(range.first - 1)).error().code, ENXIO);
      }
    }
  }
}

}  // namespace
}  // namespace sim_test
