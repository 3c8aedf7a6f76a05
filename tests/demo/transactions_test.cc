/*
 * Checks the demo's bus transactions against a RecordingPort, which logs each line call as a code.
 * The tests cover the exact call sequence each transaction produces, what each returns when the
 * slave does or does not answer, and the two bit helpers. Expected sequences are built from the
 * support helpers Calls, BitCodes, ReadByteCalls and AckCalls. A change in how a byte or an
 * acknowledge is clocked therefore changes every case alike.
 */
#include "demo/transactions.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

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

TEST(Transactions, MakeExactlyTheseCallsInThisOrder) {
  // One buffer shared by all read cases; only the calls are checked here, not what lands in it.
  std::array<uint8_t, demo::kReadBufferSlots> slots{};
  const std::string read_byte = ReadByteCalls();
  const std::string ack = AckCalls();
  // Address bytes are the address times two, plus one for a read: 0x20 gives 0x40 and 0x41, 0x48
  // gives 0x90 and 0x91. The expander gets no control byte, so 0x99 never appears. A read follows
  // each byte but the last with Calls({0, 2, 0}) and the last with Calls({1, 3, 1}); count 2
  // clocks three bytes, and the converter adds one byte first.
  const struct {
    const char* name;
    std::function<void(tolvik::bus::Master&)> run;
    std::string calls;
  } cases[] = {
      {"WriteDevice 0x20", [](tolvik::bus::Master& m) { demo::WriteDevice(m, 0x20, 0x99, 0xFF); },
       Calls({2, 0}) + ' ' + BitCodes(0x40) + ack + ' ' + BitCodes(0xFF) + ack + ' ' +
           Calls({0, 2, 3})},
      {"WriteDevice 0x48", [](tolvik::bus::Master& m) { demo::WriteDevice(m, 0x48, 0x04, 0x7F); },
       Calls({2, 0}) + ' ' + BitCodes(0x90) + ack + ' ' + BitCodes(0x04) + ack + ' ' +
           BitCodes(0x7F) + ack + ' ' + Calls({0, 2, 3})},
      {"ReadDevice 0x20, 1", [&](tolvik::bus::Master& m) { demo::ReadDevice(m, 0x20, 1, slots); },
       Calls({2, 0}) + ' ' + BitCodes(0x41) + ack + ' ' + read_byte + ' ' + Calls({1, 3, 1}) + ' ' +
           Calls({0, 2, 3})},
      {"ReadDevice 0x48, 1", [&](tolvik::bus::Master& m) { demo::ReadDevice(m, 0x48, 1, slots); },
       Calls({2, 0}) + ' ' + BitCodes(0x91) + ack + ' ' + read_byte + ' ' + Calls({0, 2, 0}) + ' ' +
           read_byte + ' ' + Calls({1, 3, 1}) + ' ' + Calls({0, 2, 3})},
      {"ReadDevice 0x20, 2", [&](tolvik::bus::Master& m) { demo::ReadDevice(m, 0x20, 2, slots); },
       Calls({2, 0}) + ' ' + BitCodes(0x41) + ack + ' ' + read_byte + ' ' + Calls({0, 2, 0}) + ' ' +
           read_byte + ' ' + Calls({0, 2, 0}) + ' ' + read_byte + ' ' + Calls({1, 3, 1}) + ' ' +
           Calls({0, 2, 3})},
  };
  // A fresh port and master for each case, so port.calls holds only that case's calls.
  for (const auto& c : cases) {
    RecordingPort port;
    tolvik::bus::Master master(port);
    c.run(master);
    EXPECT_EQ(port.calls, c.calls) << c.name;
  }
}

// Each transaction says what happened to the bytes it wrote: the slave's answer is SDA in the
// acknowledge clock, read through CTS; an unreadable status word reads as a released bus.
TEST(Transactions, ReturnWhatWentUnanswered) {
  std::array<uint8_t, demo::kReadBufferSlots> slots{};
  // Only the CTS bit of the status word decides the answer; DSR set alone must still read as
  // acknowledged.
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
    // The count is of written bytes left unacknowledged: three to the converter (address, control
    // and data), two to the expander, which gets no control byte.
    EXPECT_EQ(demo::WriteDevice(master, 0x48, 1, 2), c.device_write_unanswered);
    EXPECT_EQ(demo::WriteDevice(master, 0x20, 1, 2), c.device_write_unanswered == 0 ? 0 : 2)
        << "no control byte for the expander";
    // A read counts only its address byte, so with no answer it is 1 whatever the count of bytes
    // asked for.
    EXPECT_EQ(demo::ReadDevice(master, 0x20, 1, slots).unanswered, c.read_unanswered);
    EXPECT_EQ(demo::ReadDevice(master, 0x48, 5, slots).unanswered, c.read_unanswered);
    // BeginRead returns whether its address byte was acknowledged.
    EXPECT_EQ(demo::BeginRead(master, 0x48), c.byte_acknowledged);
  }
}

// The converter's first byte of every read is stale: one function reads it, for every read.
TEST(BeginRead, ReadsAndAcknowledgesTheConvertersStaleByteOnly) {
  const std::string read_byte = ReadByteCalls();
  const std::string ack = AckCalls();
  // The expander's read address is 0x41, the converter's 0x91. Only the converter gets one byte
  // read and then Calls({0, 2, 0}), the same sequence that follows an acknowledged byte in
  // ReadDevice.
  for (const uint8_t address : {0x20, 0x48}) {
    RecordingPort port;
    tolvik::bus::Master master(port);
    demo::BeginRead(master, address);
    std::string expected =
        Calls({2, 0}) + ' ' + BitCodes(static_cast<uint8_t>(address * 2 + 1)) + ack;
    if (address == 0x48) expected += ' ' + read_byte + ' ' + Calls({0, 2, 0});
    EXPECT_EQ(port.calls, expected) << int{address};
  }
}

TEST(Bits, SetAndClearLeaveOtherBitsAndIgnoreBitsAbove7) {
  EXPECT_EQ(demo::SetBit(0x00, 0), 0x01);
  EXPECT_EQ(demo::SetBit(0x0F, 7), 0x8F);
  EXPECT_EQ(demo::SetBit(0x81, 0), 0x81);
  EXPECT_EQ(demo::ClearBit(0xFF, 3), 0xF7);
  EXPECT_EQ(demo::ClearBit(0x00, 3), 0x00);
  // Bit numbers from 8 up to the uint8_t limit leave the value unchanged; 31 and 32 check that the
  // shift does not wrap to a lower bit.
  for (const uint8_t bit : {8, 9, 31, 32, 255}) {
    EXPECT_EQ(demo::SetBit(0x5A, bit), 0x5A);
    EXPECT_EQ(demo::ClearBit(0x5A, bit), 0x5A);
  }
}

}  // namespace
