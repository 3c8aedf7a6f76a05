#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/recording_port.h"
#include "tolvik/bus/master.h"

namespace {

using testing_support::RecordingPort;

// The platform calls of each line code: the table the whole protocol stands on.
std::string Calls(std::initializer_list<int> codes) {
  static const char* const kCode[] = {"B0 D0", "B0 D1", "D0 B1", "B1 D1", "M", "M", "M", "M"};
  std::string calls;
  for (const int code : codes) {
    if (!calls.empty()) calls += ' ';
    calls += kCode[code];
  }
  return calls;
}

std::string BitCodes(uint8_t value) {
  std::string calls;
  for (int bit = 7; bit >= 0; --bit) {
    const int d = (value >> bit) & 1;
    calls += Calls({d, d + 2, d}) + ' ';
  }
  return calls;
}

TEST(Sequences, MakeExactlyTheseCallsInThisOrder) {
  std::array<uint8_t, tolvik::bus::kReadBufferSlots> slots{};
  const std::string read_byte = [] {
    std::string s = Calls({1});
    for (int i = 0; i < 8; ++i) s += ' ' + Calls({3, 4, 1});
    return s;
  }();
  const std::string ack = Calls({1, 3, 4, 1});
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
      {"WriteDevice 0x20", [](tolvik::bus::Master& m) { m.WriteDevice(0x20, 0x99, 0xFF); },
       Calls({2, 0}) + ' ' + BitCodes(0x40) + ack + ' ' + BitCodes(0xFF) + ack + ' ' +
           Calls({0, 2, 3})},
      {"WriteDevice 0x48", [](tolvik::bus::Master& m) { m.WriteDevice(0x48, 0x04, 0x7F); },
       Calls({2, 0}) + ' ' + BitCodes(0x90) + ack + ' ' + BitCodes(0x04) + ack + ' ' +
           BitCodes(0x7F) + ack + ' ' + Calls({0, 2, 3})},
      {"ReadDevice 0x20, 1", [&](tolvik::bus::Master& m) { m.ReadDevice(0x20, 1, slots); },
       Calls({2, 0}) + ' ' + BitCodes(0x41) + ack + ' ' + read_byte + ' ' + Calls({1, 3, 1}) + ' ' +
           Calls({0, 2, 3})},
      {"ReadDevice 0x48, 1", [&](tolvik::bus::Master& m) { m.ReadDevice(0x48, 1, slots); },
       Calls({2, 0}) + ' ' + BitCodes(0x91) + ack + ' ' + read_byte + ' ' + Calls({0, 2, 0}) + ' ' +
           read_byte + ' ' + Calls({1, 3, 1}) + ' ' + Calls({0, 2, 3})},
      {"ReadDevice 0x20, 2", [&](tolvik::bus::Master& m) { m.ReadDevice(0x20, 2, slots); },
       Calls({2, 0}) + ' ' + BitCodes(0x41) + ack + ' ' + read_byte + ' ' + Calls({0, 2, 0}) + ' ' +
           read_byte + ' ' + Calls({0, 2, 0}) + ' ' + read_byte + ' ' + Calls({1, 3, 1}) + ' ' +
           Calls({0, 2, 3})},
  };
  for (const auto& c : cases) {
    RecordingPort port;
    tolvik::bus::Master master(port);
    c.run(master);
    EXPECT_EQ(port.calls, c.calls) << c.name;
  }
}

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
    EXPECT_EQ(port.calls, "M M M M");
    // A code the table does not have does nothing and finds nothing, whatever the lines say.
    for (const uint8_t code : {8, 200, 255}) EXPECT_FALSE(master.LineControl(code));
    EXPECT_EQ(port.calls, "M M M M");
  }
}

// Each sequence says what happened to the bytes it wrote: the slave's answer is SDA in the
// acknowledge clock, read through CTS; an unreadable status word reads as a released bus.
TEST(Sequences, ReturnWhatWentUnanswered) {
  std::array<uint8_t, tolvik::bus::kReadBufferSlots> slots{};
  const struct {
    const char* what;
    std::optional<uint8_t> word;
    bool byte_acknowledged;
    int device_write_unanswered;  // to the converter: address, control byte and data
    int read_unanswered;
  } cases[] = {
      {"acknowledged", 0x00, true, 0, 0},
      {"acknowledged, DSR on", tolvik::serial::kDsr, true, 0, 0},
      {"not acknowledged", tolvik::serial::kCts, false, 3, 1},
      {"unreadable status", std::nullopt, false, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingPort port;
    port.word = c.word;
    tolvik::bus::Master master(port);
    EXPECT_EQ(master.WriteByte(0x12), c.byte_acknowledged);
    EXPECT_EQ(master.WriteDevice(0x48, 1, 2), c.device_write_unanswered);
    EXPECT_EQ(master.WriteDevice(0x20, 1, 2), c.device_write_unanswered == 0 ? 0 : 2)
        << "no control byte for the expander";
    EXPECT_EQ(master.ReadDevice(0x20, 1, slots).unanswered, c.read_unanswered);
    EXPECT_EQ(master.ReadDevice(0x48, 5, slots).unanswered, c.read_unanswered);
    EXPECT_EQ(master.BeginRead(0x48), c.byte_acknowledged);
  }
}

// The converter's first byte of every read is stale: one function reads it, for every read.
TEST(BeginRead, ReadsAndAcknowledgesTheConvertersStaleByteOnly) {
  const std::string read_byte = [] {
    std::string s = Calls({1});
    for (int i = 0; i < 8; ++i) s += ' ' + Calls({3, 4, 1});
    return s;
  }();
  const std::string ack = Calls({1, 3, 4, 1});
  for (const uint8_t address : {0x20, 0x48}) {
    RecordingPort port;
    tolvik::bus::Master master(port);
    master.BeginRead(address);
    std::string expected =
        Calls({2, 0}) + ' ' + BitCodes(static_cast<uint8_t>(address * 2 + 1)) + ack;
    if (address == 0x48) expected += ' ' + read_byte + ' ' + Calls({0, 2, 0});
    EXPECT_EQ(port.calls, expected) << int{address};
  }
}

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
      const bool high = (pattern_ >> (7 - bit_++)) & 1;
      return high ? tolvik::serial::kCts | tolvik::serial::kDsr : tolvik::serial::kDsr;
    }

   private:
    uint8_t pattern_;
    int bit_ = 0;
  };
  for (const uint8_t pattern : {0x00, 0xFF, 0xA5, 0x01, 0x80}) {
    PatternPort port(pattern);
    tolvik::bus::Master master(port);
    EXPECT_EQ(master.ReadByte(), pattern);
  }
}

TEST(Bits, SetAndClearLeaveOtherBitsAndIgnoreBitsAbove7) {
  EXPECT_EQ(tolvik::bus::SetBit(0x00, 0), 0x01);
  EXPECT_EQ(tolvik::bus::SetBit(0x0F, 7), 0x8F);
  EXPECT_EQ(tolvik::bus::SetBit(0x81, 0), 0x81);
  EXPECT_EQ(tolvik::bus::ClearBit(0xFF, 3), 0xF7);
  EXPECT_EQ(tolvik::bus::ClearBit(0x00, 3), 0x00);
  for (const uint8_t bit : {8, 9, 31, 32, 255}) {
    EXPECT_EQ(tolvik::bus::SetBit(0x5A, bit), 0x5A);
    EXPECT_EQ(tolvik::bus::ClearBit(0x5A, bit), 0x5A);
  }
}

}  // namespace
