// Leaving out the calls that change nothing: which calls are made, and that the wire carries
// the same bytes and answers without them.
#include "tolvik/serial/skip_unchanged.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "demo/transactions.h"
#include "tests/support/recording_port.h"
#include "tests/support/timeline.h"
#include "tolvik/bus/master.h"
#include "tolvik/bus/smbus.h"
#include "tolvik/bus/transfer.h"
#include "tolvik/message.h"
#include "tolvik/serial/bus_timing.h"
#include "tolvik/serial/timing_floor.h"
#include "tolvik/sim/board.h"

namespace {

using testing_support::RecordingPort;

TEST(SkipUnchanged, MakesTheFirstCallOfEachLineThenOnlyChangesAndEveryStatusRead) {
  struct Case {
    std::vector<uint8_t> codes;
    const char* calls;
  };
  const Case cases[] = {
      {{3}, "B1 D1"},
      {{3, 3, 3}, "B1 D1"},
      {{1, 1, 0, 2, 3}, "B0 D1 D0 B1 D1"},
      {{3, 1, 0, 2, 3}, "B1 D1 B0 D0 B1 D1"},
      {{4, 4, 3, 4, 4, 3}, "M M B1 D1 M M"},
      {{3, 5, 6, 7, 3}, "B1 D1 M M M"},
      // Code 2 moves SDA first, then SCL; a skipped half keeps the other's place.
      {{0, 2, 3, 2, 0}, "B0 D0 B1 D1 D0 B0"},
  };
  for (const Case& c : cases) {
    RecordingPort port;
    tolvik::serial::SkipUnchanged skip(port);
    tolvik::bus::Master master(skip);
    for (const uint8_t code : c.codes) master.LineControl(code);
    EXPECT_EQ(port.calls, c.calls) << ::testing::PrintToString(c.codes);
    // Two calls for each setting code, one for each test, whatever the skip left out.
    uint64_t asked = 0;
    for (const uint8_t code : c.codes) asked += code < 4 ? 2 : 1;
    uint64_t made = 0;
    std::istringstream calls(port.calls);
    for (std::string call; calls >> call;) ++made;
    EXPECT_EQ(skip.skipped(), asked - made) << ::testing::PrintToString(c.codes);
  }
}

// A port that fails from its nth call on, as one pulled out does.
class FailingPort final : public tolvik::serial::Port {
 public:
  explicit FailingPort(int fail_from) : fail_from_(fail_from) {}
  void SetBreak(bool on) override {
    Count();
    recorded_.SetBreak(on);
  }
  void SetDtr(bool on) override {
    Count();
    recorded_.SetDtr(on);
  }
  std::optional<uint8_t> ModemStatus() override {
    Count();
    return recorded_.ModemStatus();
  }
  int failure() const override { return calls_ >= fail_from_ ? EIO : 0; }
  const std::string& calls() const { return recorded_.calls; }

 private:
  void Count() { ++calls_; }
  RecordingPort recorded_;
  int fail_from_;
  int calls_ = 0;
};

TEST(SkipUnchanged, ACallThatFailedLeavesItsLineUnknown) {
  FailingPort port(3);  // the first two calls work
  tolvik::serial::SkipUnchanged skip(port);
  tolvik::bus::Master master(skip);
  for (const uint8_t code : {3, 3, 1, 1}) master.LineControl(code);
  // B1 D1 worked, so the second 3 is left out; B0 failed, so its line is tried again, and
  // DTR, last set while the port worked, is still known.
  EXPECT_EQ(port.calls(), "B1 D1 B0 B0");
  EXPECT_EQ(skip.failure(), EIO);
}

// Every byte value written to and read from both devices, and a device that is not there.
void Exercise(tolvik::bus::Master& master, std::vector<int>& replies) {
  std::array<uint8_t, demo::kReadBufferSlots> slots{};
  for (int v = 0; v < 256; ++v) {
    const auto value = static_cast<uint8_t>(v);
    replies.push_back(demo::WriteDevice(master, 0x20, 0, value));
    const demo::Reply one = demo::ReadDevice(master, 0x20, 1, slots);
    replies.push_back(one.value);
    replies.push_back(one.unanswered);
    replies.push_back(demo::WriteDevice(master, 0x48, 0x44, value));
    replies.push_back(demo::ReadDevice(master, 0x48, 4, slots).unanswered);
    replies.insert(replies.end(), slots.begin(), slots.begin() + 4);
    if (v % 32 == 0) replies.push_back(demo::WriteDevice(master, 0x49, 0, value));
  }
}

TEST(SkipUnchanged, TheWireCarriesTheSameBytesAndAnswers) {
  const tolvik::sim::BoardOptions boards[] = {
      {},
      {.ain = {0.0, 1.0, 2.0, 4.0}, .pins_held_low = 0x81},
      {.expander_present = false},
  };
  for (const tolvik::sim::BoardOptions& options : boards) {
    tolvik::sim::Board exact_board(options);
    tolvik::bus::Master exact(exact_board.adapter());
    std::vector<int> exact_replies;
    Exercise(exact, exact_replies);

    tolvik::sim::Board board(options);
    tolvik::serial::SkipUnchanged skip(board.adapter());
    tolvik::bus::Master master(skip);
    std::vector<int> replies;
    Exercise(master, replies);

    EXPECT_EQ(replies, exact_replies);
    EXPECT_EQ(board.monitor().transactions(), exact_board.monitor().transactions());
    EXPECT_EQ(board.monitor().violations(), exact_board.monitor().violations());
    EXPECT_TRUE(board.monitor().violations().empty());
    EXPECT_LT(board.monitor().calls().total(), exact_board.monitor().calls().total() * 6 / 10);
    EXPECT_EQ(board.monitor().calls().modem_status, exact_board.monitor().calls().modem_status);
  }
}

tolvik::Message Write(uint8_t address, std::vector<uint8_t> data) {
  return tolvik::Message::Write(address, std::move(data));
}

tolvik::Message Read(uint8_t address, size_t length) {
  return tolvik::Message::Read(address, length);
}

// A scan's probes, as SMBus has them: the address alone with the write bit (quick), or a byte
// read. The error, code 0 when a chip answered.
tolvik::Error Probe(tolvik::bus::Master& master, uint8_t address, bool read) {
  tolvik::bus::SmbusData data;
  return tolvik::bus::SmbusTransfer(
             master, address, 0,
             read ? tolvik::bus::SmbusDirection::kRead : tolvik::bus::SmbusDirection::kWrite, 0,
             read ? tolvik::bus::SmbusSize::kByte : tolvik::bus::SmbusSize::kQuick, data)
      .error();
}

// Transfers of the shapes a bus tool makes, and its scan's probes: the same results and the
// same wire with the skip as without.
TEST(SkipUnchanged, TransfersAndProbesGoOverTheWireAsWithEveryCall) {
  const std::vector<std::vector<tolvik::Message>> transfers = {
      {Write(0x20, {0x55}), Read(0x20, 1)},
      {Write(0x48, {0x44}), Read(0x48, 5)},
      {Write(0x48, {0x40, 0x00, 0xFF, 0x80, 0x7F})},
      {Read(0x20, 3), Write(0x20, {0xF0}), Read(0x20, 2)},
      {Write(0x21, {0x01}), Read(0x20, 1)},  // nobody at 0x21: the transfer ends there
      {Read(0x48, 1)},
      {Write(0x20, {})},
  };
  for (const tolvik::sim::BoardOptions& options :
       {tolvik::sim::BoardOptions{}, tolvik::sim::BoardOptions{.pins_held_low = 0x81}}) {
    tolvik::sim::Board exact_board(options);
    tolvik::bus::Master exact(exact_board.adapter());
    tolvik::sim::Board board(options);
    tolvik::serial::SkipUnchanged skip(board.adapter());
    tolvik::bus::Master master(skip);
    for (const std::vector<tolvik::Message>& transfer : transfers) {
      std::vector<tolvik::Message> expected_messages = transfer;
      std::vector<tolvik::Message> messages = transfer;
      const tolvik::Result<size_t> expected = tolvik::bus::Transfer(exact, expected_messages);
      const tolvik::Result<size_t> got = tolvik::bus::Transfer(master, messages);
      EXPECT_EQ(got.ok(), expected.ok());
      EXPECT_EQ(got.error(), expected.error());
      EXPECT_EQ(messages, expected_messages) << "the bytes read";
    }
    for (uint8_t address = 0x08; address < 0x78; ++address) {
      EXPECT_EQ(Probe(master, address, false), Probe(exact, address, false)) << +address;
      EXPECT_EQ(Probe(master, address, true), Probe(exact, address, true)) << +address;
    }
    EXPECT_EQ(board.monitor().transactions(), exact_board.monitor().transactions());
    EXPECT_GT(skip.skipped(), 0u);
  }
}

// The skip in front of the floor, as the bus tool stacks them.
TEST(SkipUnchanged, InFrontOfTheTimingFloorTheWireStaysTheSame) {
  tolvik::sim::Board exact_board;
  tolvik::bus::Master exact(exact_board.adapter());
  std::vector<int> exact_replies;
  Exercise(exact, exact_replies);

  tolvik::sim::Board board;
  testing_support::Timeline timeline;
  testing_support::FakeClock clock(timeline);
  tolvik::serial::TimingFloor floor(board.adapter(), *tolvik::serial::TimingForKhz(100), clock);
  tolvik::serial::SkipUnchanged skip(floor);
  tolvik::bus::Master master(skip);
  std::vector<int> replies;
  Exercise(master, replies);
  EXPECT_EQ(replies, exact_replies);
  EXPECT_EQ(board.monitor().transactions(), exact_board.monitor().transactions());
  EXPECT_GT(skip.skipped(), 0u);
}

// The calls a byte costs inside an open transaction, over all 256 values. A written byte is
// two calls a bit for the clock, one more where SDA changes (on average half of the nine steps
// from the released line through the eight bits and back for the acknowledge), and the status
// read: 16 + 4.5 + 3 = 23.5. A read and acknowledged byte is SDA released, three calls a bit,
// then the acknowledge's SDA low and one clock: 1 + 24 + 3 = 28, whatever its value.
TEST(SkipUnchanged, CallsPerByteOverAllValues) {
  struct Count {
    double written;
    double read;
  };
  auto count = [](bool skipping) {
    tolvik::sim::Board board;
    tolvik::serial::SkipUnchanged skip(board.adapter());
    tolvik::bus::Master master(skipping ? static_cast<tolvik::serial::Port&>(skip)
                                        : board.adapter());
    auto calls = [&board] { return board.monitor().calls().total(); };
    master.I2CStart();
    master.WriteByte(0x40);
    uint64_t before = calls();
    for (int v = 0; v < 256; ++v) master.WriteByte(static_cast<uint8_t>(v));
    const double written = static_cast<double>(calls() - before) / 256;
    master.I2CStop();
    master.I2CStart();
    master.WriteByte(0x41);
    // Each byte measured follows an acknowledge of the master's, as in a buffer read.
    master.ReadByte();
    master.MasterAck();
    before = calls();
    for (int v = 0; v < 256; ++v) {
      master.ReadByte();
      master.MasterAck();
    }
    const double read = static_cast<double>(calls() - before) / 256;
    master.ReadByte();
    master.MasterNack();
    master.I2CStop();
    EXPECT_TRUE(board.monitor().violations().empty());
    return Count{written, read};
  };
  const Count exact = count(false);
  EXPECT_EQ(exact.written, 55);
  EXPECT_EQ(exact.read, 48);
  const Count skipped = count(true);
  EXPECT_EQ(skipped.written, 23.5);
  EXPECT_EQ(skipped.read, 28);
}

}  // namespace
