#include "tolvik/bus/transfer.h"

#include <cerrno>
#include <deque>
#include <optional>
#include <vector>

#include "bus/chip_rig.h"
#include "bus/transfer_run.h"
#include "gtest/gtest.h"
#include "support/recording_port.h"
#include "tolvik/sim/board.h"

namespace {

using Bytes = std::vector<uint8_t>;

using tolvik::Message;

Message Write(uint16_t address, Bytes data) { return Message::Write(address, std::move(data)); }
Message Read(uint16_t address, size_t length) { return Message::Read(address, length); }

// The bytes each message holds after the transfer: a write's own, a read's as read.
std::vector<Bytes> Data(const std::vector<Message>& messages) {
  std::vector<Bytes> data;
  for (const Message& message : messages) data.push_back(message.data);
  return data;
}

// What the board's monitor saw, as the log prints it.
std::vector<std::string> Wire(const tolvik::sim::Board& board) {
  std::vector<std::string> lines;
  for (const tolvik::wire::Transaction& t : board.monitor().transactions())
    lines.push_back(tolvik::wire::Format(t));
  return lines;
}

TEST(Transfer, JoinsMessagesWithRepeatedStartsUnderOneStop) {
  const struct {
    const char* what;
    std::vector<Message> messages;
    std::vector<Bytes> data;
    std::vector<std::string> wire;
  } cases[] = {
      {"expander: write, then read back",
       {Write(0x20, {0x55}), Read(0x20, 1)},
       {{0x55}, {0x55}},
       {"S 0x20 W A | 55 A", "S 0x20 R A | 55 N | P"}},
      // Control 0x44: output on, auto-increment from channel 0. The first byte read is the
      // conversion made before (0x80 after power-up), then inputs 0 to 3 at 0.5, 1.5, 2.5, 3.5 V:
      // round(v x 255 / 4) = 32, 96, 159, 223.
      {"converter: control byte, then five bytes",
       {Write(0x48, {0x44}), Read(0x48, 5)},
       {{0x44}, {0x80, 32, 96, 159, 223}},
       {"S 0x48 W A | 44 A", "S 0x48 R A | 80 A | 20 A | 60 A | 9F A | DF N | P"}},
      {"two writes to the expander, the last one stays",
       {Write(0x20, {0xF0}), Write(0x20, {0x0F, 0x3C})},
       {{0xF0}, {0x0F, 0x3C}},
       {"S 0x20 W A | F0 A", "S 0x20 W A | 0F A | 3C A | P"}},
      {"a read alone", {Read(0x20, 2)}, {{0xFF, 0xFF}}, {"S 0x20 R A | FF A | FF N | P"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tolvik::sim::Board board;
    tolvik::bus::Master master(board.adapter());
    std::vector<Message> messages = c.messages;
    const tolvik::Result<size_t> done = tolvik::bus::Transfer(master, messages);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(*done, messages.size());
    EXPECT_EQ(Data(messages), c.data);
    EXPECT_EQ(Wire(board), c.wire);
    EXPECT_TRUE(board.monitor().violations().empty());
  }
}

TEST(Transfer, StopsAtTheFirstByteNotAcknowledged) {
  {
    SCOPED_TRACE("an address nobody has, in the second message");
    tolvik::sim::Board board;
    tolvik::bus::Master master(board.adapter());
    std::vector<Message> messages = {Write(0x20, {0x01}), Read(0x50, 1), Write(0x20, {0x02})};
    const tolvik::Result<size_t> done = tolvik::bus::Transfer(master, messages);
    EXPECT_EQ(done.error(), (tolvik::Error{ENXIO, "address 0x50 of message 2 not acknowledged",
                                           tolvik::Position{1, 0}}));
    EXPECT_EQ(Wire(board), (std::vector<std::string>{"S 0x20 W A | 01 A", "S 0x50 R N | P"}));
    EXPECT_EQ(board.expander().latch(), 0x01) << "the third message never ran";
  }
  {
    SCOPED_TRACE("a data byte refused");
    // A port whose slave acknowledges three bytes and then no more: one SDA sense per byte.
    class RefusingPort final : public tolvik::serial::Port {
     public:
      void SetBreak(bool) override {}
      void SetDtr(bool) override {}
      std::optional<uint8_t> ModemStatus() override {
        return ++senses_ > 3 ? std::optional<uint8_t>(tolvik::serial::kCts)
                             : std::optional<uint8_t>(0);
      }

     private:
      int senses_ = 0;
    } port;
    tolvik::bus::Master master(port);
    std::vector<Message> messages = {Write(0x50, {1, 2, 3, 4})};
    EXPECT_EQ(tolvik::bus::Transfer(master, messages).error(),
              (tolvik::Error{EIO, "byte 3 not acknowledged", tolvik::Position{0, 3}}));
  }
}

// A stop ends a transfer within the byte under way, so that no chip is left holding the bus:
// the monitor sees a whole transaction, ended by its STOP, with nothing it takes amiss.
TEST(Transfer, AStopEndsItAfterTheByteUnderWayWithTheStop) {
  const struct {
    const char* what;
    std::vector<Message> messages;
    int asks;  // the ask that says stop, counted from 1
    tolvik::Position cut;
    std::vector<Bytes> read;  // the read messages' bytes, those read until the stop
    std::vector<std::string> wire;
  } cases[] = {
      // The chip sends on after an acknowledge: the second byte gets a not-acknowledge.
      {"in a read",
       {Read(0x20, 5)},
       2,
       {0, 2},
       {{0xFF, 0xFF, 0, 0, 0}},
       {"S 0x20 R A | FF A | FF N | P"}},
      // After the address of a write the master has SDA: the STOP comes at once.
      {"after a write's address", {Write(0x20, {0x12, 0x34})}, 1, {0, 0}, {}, {"S 0x20 W A | P"}},
      {"in a write", {Write(0x20, {0x12, 0x34, 0x56})}, 2, {0, 1}, {}, {"S 0x20 W A | 12 A | P"}},
      // The asks: the write's address, then its byte, before the read's repeated START.
      {"between messages",
       {Write(0x20, {0x55}), Read(0x20, 3)},
       2,
       {0, 1},
       {{0, 0, 0}},
       {"S 0x20 W A | 55 A | P"}},
      // A read's address is no place to stop: its first byte is read and refused.
      {"in the second message, a read",
       {Write(0x20, {0x55}), Read(0x20, 3)},
       3,
       {1, 1},
       {{0x55, 0, 0}},
       {"S 0x20 W A | 55 A", "S 0x20 R A | 55 N | P"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tolvik::sim::Board board;
    tolvik::bus::Master master(board.adapter());
    int asks = 0;
    std::vector<Message> messages = c.messages;
    const tolvik::Result<size_t> done =
        tolvik::bus::Transfer(master, messages, [&asks, &c] { return ++asks == c.asks; });
    EXPECT_EQ(asks, c.asks) << "asked again after the stop";
    EXPECT_EQ(done.error().code, ECANCELED);
    EXPECT_EQ(done.error().at, c.cut);
    std::vector<Bytes> read;
    for (const Message& message : messages) {
      if (message.read()) read.push_back(message.data);
    }
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(Wire(board), c.wire);
    EXPECT_TRUE(board.monitor().violations().empty());
    EXPECT_TRUE(board.monitor().warnings().empty());
    EXPECT_EQ(board.monitor().state(), tolvik::wire::Monitor::State::kFindStart)
        << "the bus is left idle";
  }
}

// Asked and never told to stop, a transfer makes exactly the calls of one with no stop, and is
// asked after each byte but its last, where a stop can be made.
TEST(Transfer, AStopNeverAskedForChangesNoCall) {
  // The read of none, which only the SMBus quick read makes, goes through the unrefused run.
  std::vector<Message> without = {Write(0x20, {0x55, 0xAA}), Read(0x20, 3), Read(0x48, 0),
                                  Write(0x48, {0x40})};
  std::vector<Message> with = without;
  testing_support::RecordingPort plain;
  tolvik::bus::Master plain_master(plain);
  ASSERT_TRUE(tolvik::bus::RunTransfer(plain_master, without, tolvik::bus::StopAsked()));
  testing_support::RecordingPort asked;
  tolvik::bus::Master asked_master(asked);
  int asks = 0;
  ASSERT_TRUE(tolvik::bus::RunTransfer(asked_master, with, [&asks] {
    ++asks;
    return false;
  }));
  EXPECT_EQ(asked.calls, plain.calls);
  EXPECT_EQ(with, without);
  // The first write's address and both its bytes; the read's first two bytes, and its last,
  // before the next message; none for the empty read, whose chip is already sending; the last
  // write's address.
  EXPECT_EQ(asks, 3 + 3 + 0 + 1);
}

// The flags Linux's bit-banging algorithm honours, each as it goes over the wire. A 10-bit
// address is 0xF0 with its top two bits (here 0x234: 0xF4, which the monitor names as the 7-bit
// 0x7A) and then its low byte; a read repeats the first byte with the read bit.
TEST(Transfer, HonoursTheMessageFlags) {
  const struct {
    const char* what;
    uint8_t chip;  // the chip's 7-bit address, as the first address byte names it
    Bytes sent;
    std::vector<Message> messages;
    std::vector<Bytes> data;
    std::vector<std::string> wire;
  } cases[] = {
      {"no START: the bytes go on in the same message",
       0x2A,
       {},
       {Write(0x2A, {1}), Message::Write(0x2A, {2, 3}, tolvik::kNoStart)},
       {{1}, {2, 3}},
       {"S 0x2A W A | 01 A | 02 A | 03 A | P"}},
      {"a STOP after a message, then a START",
       0x2A,
       {},
       {Message::Write(0x2A, {1}, tolvik::kStop), Write(0x2A, {2})},
       {{1}, {2}},
       {"S 0x2A W A | 01 A | P", "S 0x2A W A | 02 A | P"}},
      {"the count read first",
       0x2A,
       {2, 0x0A, 0x0B},
       {Message::Read(0x2A, 1, tolvik::kReceiveLength)},
       {{2, 0x0A, 0x0B}},
       {"S 0x2A R A | 02 A | 0A A | 0B N | P"}},
      {"the direction bit reversed: a read whose address byte says write",
       0x2A,
       {},
       {Message::Write(0x2A, {}, tolvik::kReverseDirection)},
       {{}},
       {"S 0x2A R A | P  (warning: read ended after an acknowledge: the slave was sending its "
        "next byte; the last byte read takes a not-acknowledge)"}},
      {"a 10-bit write",
       0x7A,
       {},
       {Message::Write(0x234, {0xAA}, tolvik::kTenBit)},
       {{0xAA}},
       {"S 0x7A W A | 34 A | AA A | P"}},
      {"a 10-bit read",
       0x7A,
       {0x5A},
       {Message::Read(0x234, 1, tolvik::kTenBit)},
       {{0x5A}},
       {"S 0x7A W A | 34 A", "S 0x7A R A | 5A N | P"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::ChipRig rig(c.chip);
    rig.chip.to_send.assign(c.sent.begin(), c.sent.end());
    tolvik::bus::Master master(rig.adapter);
    std::vector<Message> messages = c.messages;
    const tolvik::Result<size_t> done = tolvik::bus::Transfer(master, messages);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(Data(messages), c.data);
    EXPECT_EQ(rig.Wire(), c.wire);
    EXPECT_TRUE(rig.monitor.violations().empty());
  }
}

// Without acknowledge clocks a read is eight clocks a byte and nothing between them.
TEST(Transfer, NoReadAckMakesNoAcknowledgeClock) {
  const auto calls = [](uint16_t flags) {
    testing_support::RecordingPort port;
    port.word = 0;  // SDA reads low: every byte 0x00, the address acknowledged
    tolvik::bus::Master master(port);
    std::vector<Message> messages = {Message::Read(0x2A, 2, flags)};
    EXPECT_TRUE(tolvik::bus::Transfer(master, messages));
    return port.calls;
  };
  const std::string with = calls(0);
  const std::string without = calls(tolvik::kNoReadAck);
  // Each acknowledge or not-acknowledge is six line calls (three codes of two calls).
  EXPECT_EQ(with.size() - without.size(), std::string(" B0 D0 D0 B1 B0 D0").size() * 2);
}

}  // namespace
