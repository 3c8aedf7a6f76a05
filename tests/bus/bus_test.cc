/*
 * Drives a Master over a RecordingPort, which writes each port call into a string, and checks the
 * exact order of calls for each line code and bit sequence. It also checks how sensed lines become
 * booleans, what an acknowledge returns, how long a shared port lives, and that ReadByte packs
 * sensed bits MSB first. Each case builds a new port and master, so no recorded calls carry over
 * from one case to the next.
 */
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/line_calls.h"
#include "support/recording_port.h"
#include "tolvik/bus/master.h"

namespace {

using testing_support::AckCalls;
using testing_support::BitCodes;
using testing_support::Calls;
using testing_support::ReadByteCalls;
using testing_support::RecordingPort;

// Codes 0 to 3 are Lines(SCL, SDA) and set both lines. The B call tracks SCL and the D call SDA:
// code 1 is SCL low, SDA high, so B0 D1. The order of the two calls differs by code. Codes 4 to 7
// each read the modem status once, and 8 and above make no call at all. Pause is static and
// reaches no port. The longer sequences are written as line codes, so I2CStart is code 2 then code
// 0.
TEST(Sequences, MakeExactlyTheseCallsInThisOrder) {
  const std::string read_byte = ReadByteCalls();
  const std::string ack = AckCalls();
  const struct {
    const char* name;
    std::function<void(tolvik::bus::Master&)> run;
    std::string calls;
  } cases[] = {
      {"code 0", [](tolvik::bus::Master& m) { m.LineControl(0); }, "B0 D0"},
      {"code 1", [](tolvik::bus::Master& m) { m.LineControl(1); }, "B0 D1"},
      {"code 2", [](tolvik::bus::Master& m) { m.LineControl(2); }, "D0 B1"},
      {"code 3", [](tolvik::bus::Master& m) { m.LineControl(3); }, "B1 D1"},
      {"code 4", [](tolvik::bus::Master& m) { m.LineControl(4); }, "M"},
      {"code 5", [](tolvik::bus::Master& m) { m.LineControl(5); }, "M"},
      {"code 6", [](tolvik::bus::Master& m) { m.LineControl(6); }, "M"},
      {"code 7", [](tolvik::bus::Master& m) { m.LineControl(7); }, "M"},
      {"code 8", [](tolvik::bus::Master& m) { m.LineControl(8); }, ""},
      {"code 255", [](tolvik::bus::Master& m) { m.LineControl(255); }, ""},
      {"Pause", [](tolvik::bus::Master&) { tolvik::bus::Master::Pause(1000); }, ""},
      {"I2CStart", [](tolvik::bus::Master& m) { m.I2CStart(); }, Calls({2, 0})},
      {"I2CStop", [](tolvik::bus::Master& m) { m.I2CStop(); }, Calls({0, 2, 3})},
      {"RepeatedStart", [](tolvik::bus::Master& m) { m.RepeatedStart(); }, Calls({1, 3, 2, 0})},
      {"MasterAck", [](tolvik::bus::Master& m) { m.MasterAck(); }, Calls({0, 2, 0})},
      {"MasterNack", [](tolvik::bus::Master& m) { m.MasterNack(); }, Calls({1, 3, 1})},
      {"WriteByte 0xA5", [](tolvik::bus::Master& m) { m.WriteByte(0xA5); }, BitCodes(0xA5) + ack},
      {"WriteByte 0x00", [](tolvik::bus::Master& m) { m.WriteByte(0x00); }, BitCodes(0x00) + ack},
      {"ReadByte", [](tolvik::bus::Master& m) { m.ReadByte(); }, read_byte},
  };
  for (const auto& c : cases) {
    // A new port per case, so the string holds only this case's calls.
    RecordingPort port;
    tolvik::bus::Master master(port);
    c.run(master);
    EXPECT_EQ(port.calls, c.calls) << c.name;
  }
}

// For each status word, codes 4 to 7 are asked in turn, and each is true only when its own bit is
// set. So 0x40, which none of them looks at, gives four falses, while 0x80 turns on both 6 and 7.
TEST(LineTests, EachLooksAtItsOwnFlag) {
  const struct {
    std::optional<uint8_t> word;
    std::array<bool, 4> results;  // codes 4, 5, 6, 7
  } cases[] = {
      {0x00, {false, false, false, false}},
      {0x10, {true, false, false, false}},
      {0x20, {false, true, false, false}},
      {0x30, {true, true, false, false}},
      {0x40, {false, false, false, false}},
      {0x80, {false, false, true, true}},
      {0xF0, {true, true, true, true}},
      // Unreadable: a released bus reads high, and no other line is on.
      {std::nullopt, {true, false, false, false}},
  };
  for (const auto& c : cases) {
    RecordingPort port;
    port.word = c.word;
    tolvik::bus::Master master(port);
    for (uint8_t code = 4; code <= 7; ++code) {
      EXPECT_EQ(master.LineControl(code), c.results[code - 4])
          << "word " << (c.word ? *c.word : -1) << " code " << int{code};
    }
    // Four sense codes give exactly four status reads: none caches a reading, and none reads
    // twice.
    EXPECT_EQ(port.calls, "M M M M");
    // A code the table does not have does nothing and finds nothing, whatever the lines say.
    for (const uint8_t code : {8, 200, 255}) EXPECT_FALSE(master.LineControl(code));
    EXPECT_EQ(port.calls, "M M M M");
  }
}

// A byte written says whether it was taken: the slave's answer is SDA in the acknowledge
// clock, read through CTS; an unreadable status word reads as a released bus.
TEST(Sequences, ReturnWhatWentUnanswered) {
  // WriteByte returns true on an acknowledge. With word 0x00, SDA reads low in the acknowledge
  // clock, so the byte was taken. DSR alone changes nothing. kCts reads as SDA high, which is a
  // not-acknowledge.
  const struct {
    const char* what;
    std::optional<uint8_t> word;
    bool byte_acknowledged;
  } cases[] = {
      {"acknowledged", 0x00, true},
      {"acknowledged, DSR on", tolvik::serial::kDsr, true},
      {"not acknowledged", tolvik::serial::kCts, false},
      {"unreadable status", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Names the failing row, since all rows share one EXPECT.
    SCOPED_TRACE(c.what);
    RecordingPort port;
    port.word = c.word;
    tolvik::bus::Master master(port);
    EXPECT_EQ(master.WriteByte(0x12), c.byte_acknowledged);
  }
}

// A master on a shared port keeps it as long as the master, or any copy of it, lives: a master
// moved from is one of them, and still drives the port.
TEST(Master, KeepsASharedPortForAsLongAsItOrACopyOfItLives) {
  // The test drops its own reference straight after building first, so from then on only masters
  // hold the port. watched shows when the last of them lets go.
  auto port = std::make_shared<RecordingPort>();
  const std::weak_ptr<RecordingPort> watched = port;
  std::optional<tolvik::bus::Master> first(std::in_place, port);
  port.reset();
  std::optional<tolvik::bus::Master> copy(*first);
  std::optional<tolvik::bus::Master> moved(std::move(*first));
  // first was moved from, yet its kIdle still records B1 D1: a moved-from master keeps driving the
  // port.
  first->LineControl(tolvik::bus::kIdle);
  first.reset();
  moved->LineControl(tolvik::bus::Lines(tolvik::bus::kLow, tolvik::bus::kLow));
  moved.reset();
  ASSERT_FALSE(watched.expired()) << "a copy is left";
  copy->LineControl(tolvik::bus::kSenseSda);
  // The three calls in the order made: first's idle, moved's both low, then copy's sense.
  EXPECT_EQ(watched.lock()->calls, "B1 D1 B0 D0 M");
  copy.reset();
  // Only now, with copy gone, does the port go, although first and moved were reset earlier.
  EXPECT_TRUE(watched.expired()) << "the last master let go of it";
}

// No port shared is the null port: every sequence runs and changes nothing.
TEST(Master, OnNoSharedPortDrivesTheNullPort) {
  // An empty shared_ptr gives the null port. Nothing pulls a line low, so WriteByte sees no
  // acknowledge and ReadByte reads all ones, 0xFF.
  tolvik::bus::Master master{std::shared_ptr<tolvik::serial::Port>()};
  master.I2CStart();
  EXPECT_FALSE(master.WriteByte(0x40)) << "a released bus: nobody acknowledges";
  EXPECT_EQ(master.ReadByte(), 0xFF);
  master.I2CStop();
}

// Lines(scl, sda) is 2 * scl + sda: high, low gives 2, and idle, both high, gives 3.
TEST(Lines, AreTwiceSclPlusSda) {
  EXPECT_EQ(tolvik::bus::Lines(tolvik::bus::kLow, tolvik::bus::kLow), 0);
  EXPECT_EQ(tolvik::bus::Lines(tolvik::bus::kLow, tolvik::bus::kHigh), 1);
  EXPECT_EQ(tolvik::bus::Lines(tolvik::bus::kHigh, tolvik::bus::kLow), 2);
  EXPECT_EQ(tolvik::bus::Lines(tolvik::bus::kHigh, tolvik::bus::kHigh), 3);
  EXPECT_EQ(tolvik::bus::kIdle, 3);
}

TEST(ReadByte, AssemblesTheBitsSensedMsbFirst) {
  // A port whose CTS follows a fixed bit pattern, one bit per sense.
  class PatternPort final : public tolvik::serial::Port {
   public:
    explicit PatternPort(uint8_t pattern) : pattern_(pattern) {}
    void SetBreak(bool) override {}
    void SetDtr(bool) override {}
    std::optional<uint8_t> ModemStatus() override {
      // Each ModemStatus call takes the next bit from the top. For 0xA5 the calls see 1, 0, 1, 0,
      // 0, 1, 0, 1, and ReadByte must shift them in MSB first to give 0xA5 back. DSR is always
      // set, so only CTS carries the bit.
      const bool high = (pattern_ >> (7 - bit_++)) & 1;
      return high ? tolvik::serial::kCts | tolvik::serial::kDsr : tolvik::serial::kDsr;
    }

   private:
    uint8_t pattern_;
    int bit_ = 0;
  };
  // 0x01 and 0x80 differ only in which end the lone bit sits, so a reversed bit order fails one of
  // them.
  for (const uint8_t pattern : {0x00, 0xFF, 0xA5, 0x01, 0x80}) {
    PatternPort port(pattern);
    tolvik::bus::Master master(port);
    EXPECT_EQ(master.ReadByte(), pattern);
  }
}

}  // namespace
