// Boards other than the one as it comes: chips placed at the addresses their pins give, and the
// faults of the bus and the adapter that a master's checks are tried on.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sim/board_fixture.h"
#include "tolvik/bus/smbus.h"
#include "tolvik/bus/transfer.h"
#include "tolvik/message.h"

namespace sim_test {
namespace {


// Every address that answers a quick write, in order.
std::vector<int> Answering(Rig& rig) {
  std::vector<int> found;
  for (int address = 0; address < 0x80; ++address) {
    tolvik::bus::SmbusData data;
    if (tolvik::bus::SmbusTransfer(rig.master, static_cast<uint16_t>(address), 0,
                                   tolvik::bus::SmbusDirection::kWrite, 0,
                                   tolvik::bus::SmbusSize::kQuick, data)) {
      found.push_back(address);
    }
  }
  return found;
}

TEST(PlacedBoard, HoldsExactlyTheChipsGivenEachAtItsAddress) {
  struct Case {
    const char* name;
    tolvik::sim::BoardOptions options;
    std::vector<int> answering;
  };
  const Case cases[] = {
      {"as it comes", {}, {0x20, 0x48}},
      {"as it comes, converter absent", {.converter_present = false}, {0x20}},
      {"one expander moved", {.devices = {{"expander", 0x27}}}, {0x27}},
      {"the A variant", {.devices = {{"expander", 0x38}}}, {0x38}},
      // --absent counts for nothing once the board is built from placements.
      {"placed, absent ignored",
       {.expander_present = false, .devices = {{"expander", 0x20}}},
       {0x20}},
      {"three chips",
       {.devices = {{"converter", 0x4F}, {"expander", 0x21}, {"expander", 0x3F}}},
       {0x21, 0x3F, 0x4F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.options);
    EXPECT_EQ(Answering(rig), c.answering);
    EXPECT_TRUE(rig.board.monitor().violations().empty());
  }
}

TEST(PlacedBoard, EachChipKeepsItsOwnStateAndTheBoardsPinsAndInputs) {
  Rig rig(
      {.ain = {1.0, 2.0, 3.0, 4.0},
       .pins_held_low = 0x01,
       .devices = {{"expander", 0x21}, {"expander", 0x3A}, {"converter", 0x4C}}});
  std::vector<tolvik::Message> writes = {tolvik::Message::Write(0x21, {0x0F})};
  EXPECT_TRUE(tolvik::bus::Transfer(rig.master, writes).ok());
  std::vector<tolvik::Message> other = {tolvik::Message::Write(0x3A, {0xF0})};
  EXPECT_TRUE(tolvik::bus::Transfer(rig.master, other).ok());

  tolvik::sim::Expander* first = rig.board.ExpanderAt(0x21);
  tolvik::sim::Expander* second = rig.board.ExpanderAt(0x3A);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->latch(), 0x0F);
  EXPECT_EQ(second->latch(), 0xF0);
  EXPECT_EQ(rig.Read(0x21), 0x0E) << "pin 0 held low on every expander";
  EXPECT_EQ(rig.Read(0x3A), 0xF0);
  EXPECT_EQ(rig.board.ExpanderAt(0x20), nullptr);
  EXPECT_EQ(rig.board.ConverterAt(0x48), nullptr);

  // The converter at 0x4C: control byte with auto-increment, then the stale byte and the four
  // inputs' codes: 1, 2, 3 and 4 V are 64, 128, 191 and 255.
  std::vector<tolvik::Message> convert = {tolvik::Message::Write(0x4C, {0x04}),
                                          tolvik::Message::Read(0x4C, 5)};
  const tolvik::Result<size_t> result = tolvik::bus::Transfer(rig.master, convert);
  EXPECT_TRUE(result.ok()) << result.error().message;
  const std::vector<uint8_t>& read = convert[1].data;
  ASSERT_EQ(read.size(), 5u);
  EXPECT_EQ(std::vector<uint8_t>(read.begin() + 1, read.end()),
            (std::vector<uint8_t>{64, 128, 191, 255}));
  ASSERT_NE(rig.board.ConverterAt(0x4C), nullptr);
  EXPECT_EQ(rig.board.ConverterAt(0x4C)->control(), 0x04);
  EXPECT_TRUE(rig.board.monitor().violations().empty());
}

// One pulse as a bus recovery makes it from SCL high: SCL low with SDA released, then high.
void Pulse(Rig& rig) {
  rig.master.LineControl(1);
  rig.master.LineControl(3);
}

TEST(SdaHolder, HoldsSdaFromPowerUpUntilItsClocksHaveFallen) {
  struct Case {
    long clocks;
    int released_after;  // pulses; -1 for none of the twelve tried
  };
  const Case cases[] = {{1, 1}, {3, 3}, {9, 9}, {10, 10}, {tolvik::sim::SdaHolder::kForever, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clocks);
    Rig rig({.sda_held_clocks = c.clocks});
    EXPECT_FALSE(rig.SdaHigh()) << "held from the start";
    int released = -1;
    for (int pulse = 1; pulse <= 12 && released < 0; ++pulse) {
      Pulse(rig);
      if (rig.SdaHigh()) released = pulse;
    }
    EXPECT_EQ(released, c.released_after);
    ASSERT_NE(rig.board.sda_holder(), nullptr);
    EXPECT_EQ(rig.board.sda_holder()->clocks(), released < 0 ? 12 : released);
  }
  Rig healthy;
  EXPECT_EQ(healthy.board.sda_holder(), nullptr);
  EXPECT_TRUE(healthy.SdaHigh());
}

TEST(SdaHolder, TheChipsStartOnTheHeldBusAndAnswerOnceItIsFree) {
  Rig rig({.sda_held_clocks = 2});
  // A STOP cannot be made while SDA is held: the master's release under the high clock leaves
  // SDA low.
  rig.master.I2CStop();
  EXPECT_FALSE(rig.SdaHigh());
  Pulse(rig);
  EXPECT_TRUE(rig.SdaHigh()) << "the STOP's clock and this one make two";
  rig.master.I2CStop();
  EXPECT_EQ(rig.Read(0x20), 0xFF);
  EXPECT_EQ(rig.unanswered, 0);
  ASSERT_FALSE(rig.board.monitor().transactions().empty());
  EXPECT_EQ(Format(rig.Last()), "S 0x20 R A | FF N | P");
}

TEST(SdaHolder, TheTraceStartsWithSdaLowAndCtsOff) {
  tolvik::sim::Board board({.sda_held_clocks = tolvik::sim::SdaHolder::kForever});
  std::ostringstream out;
  board.StartTrace(out);
  const std::string vcd = out.str();
  const size_t dump = vcd.find("$dumpvars\n");
  ASSERT_NE(dump, std::string::npos);
  const std::string levels = vcd.substr(dump, vcd.find("$end", dump) - dump);
  // The header's identifiers: ! SCL, " SDA, ' CTS.
  ASSERT_NE(vcd.find("$var wire 1 \" SDA $end"), std::string::npos);
  EXPECT_NE(levels.find("\n1!\n"), std::string::npos) << levels;
  EXPECT_NE(levels.find("\n0\"\n"), std::string::npos) << levels;
  EXPECT_NE(levels.find("\n0'\n"), std::string::npos) << levels;
}

TEST(CtsWire, ABrokenWireSensesOneLevelWhateverSdaDoes) {
  struct Case {
    tolvik::sim::CtsWire wire;
    bool released;  // CTS with SDA released
    bool driven;    // with DTR pulling it low
  };
  const Case cases[] = {
      {tolvik::sim::CtsWire::kSda, true, false},
      {tolvik::sim::CtsWire::kAlwaysOff, false, false},
      {tolvik::sim::CtsWire::kAlwaysOn, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.wire));
    tolvik::sim::Board board({.dsr = true, .cts = c.wire});
    tolvik::serial::Port& port = board.adapter();
    const uint8_t released = port.ModemStatus().value();
    EXPECT_EQ((released & tolvik::serial::kCts) != 0, c.released);
    EXPECT_EQ(board.levels().cts, c.released);
    EXPECT_TRUE(board.levels().sda) << "the bus itself is not touched";
    EXPECT_NE(released & tolvik::serial::kDsr, 0) << "the other inputs still read";
    port.SetDtr(false);
    EXPECT_EQ((port.ModemStatus().value() & tolvik::serial::kCts) != 0, c.driven);
    EXPECT_EQ(board.levels().cts, c.driven);
    EXPECT_FALSE(board.levels().sda);
  }
}

}  // namespace
}  // namespace sim_test
