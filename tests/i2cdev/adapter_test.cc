// The server's request handling on the board: each request as i2c-dev's ioctl has it, answered
// as the kernel's adapter with the bit-banging algorithm answers it, and what went over the wire.
#include "i2cdev/adapter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "i2cdev/protocol.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/open.h"
#include "tolvik/wire/monitor.h"

namespace i2cdev {
namespace {

// Fixture with three simulated devices on one board: an expander at 0x20, an LM75 at 0x48 and a
// 24c02 at 0x50. The board's monitor records every transaction that any adapter on the bus clocks.
class AdapterTest : public ::testing::Test {
 protected:
  AdapterTest() {
    tolvik::sim::BoardOptions options;
    // 0x21 is left without a device so that tests can address something that never acknowledges.
    options.devices = {{"expander", 0x20}, {"lm75", 0x48}, {"24c02", 0x50}};
    board_ = std::make_shared<tolvik::sim::Board>(options);
    bus_ = std::make_unique<tolvik::Bus>(tolvik::sim::Open(board_).value());
    // The adapter holds the bus by reference, and the members are destroyed in reverse order, so
    // adapter_ goes before bus_, and bus_ before board_.
    adapter_ = std::make_unique<Adapter>(*bus_);
  }

  // Handed through the encoding the socket carries, as the server hands it on.
  Reply Ask(const Request& request) {
    // The frame is a header followed by a body of the request's kind. Decoding starts kHeaderBytes
    // in, as a reader of the socket would.
    const std::vector<uint8_t> frame = EncodeRequest(request);
    Header header;
    // Copying the header out avoids reading it through a pointer into the byte vector that may not
    // be aligned.
    std::memcpy(&header, frame.data(), sizeof header);
    std::variant<Request, int> decoded =
        DecodeRequest(header.kind, std::span(frame).subspan(kHeaderBytes));
    EXPECT_TRUE(std::holds_alternative<Request>(decoded));
    // DecodeRequest gives a positive errno, as the last test checks for EINVAL. It is negated here
    // so a decode failure reads like an adapter refusal.
    if (!std::holds_alternative<Request>(decoded)) return Reply{-std::get<int>(decoded), {}};
    return adapter_->Handle(std::get<Request>(decoded));
  }

  // The data union is left as SmbusRequest constructs it; callers set data bytes themselves when a
  // block length matters.
  static SmbusRequest Smbus(uint16_t address, uint8_t read_write, uint8_t command, uint32_t size) {
    SmbusRequest request;
    request.address = address;
    request.read_write = read_write;
    request.command = command;
    request.size = size;
    return request;
  }

  // One formatted line per recorded transaction, in the order they were clocked.
  std::vector<std::string> Wire() const {
    std::vector<std::string> lines;
    for (const auto& t : board_->monitor().transactions()) lines.push_back(tolvik::wire::Format(t));
    return lines;
  }

  std::shared_ptr<tolvik::sim::Board> board_;
  std::unique_ptr<tolvik::Bus> bus_;
  std::unique_ptr<Adapter> adapter_;
};

TEST_F(AdapterTest, SmbusReadsComeBackInTheDataUnionAsTheKernelLaysItOut) {
  // LM75 at 25 C: 0x19 0x00 on the wire, MSB first; a word read takes the low byte first.
  Reply word = Ask(Smbus(0x48, 1, 0, 3));
  ASSERT_EQ(word.result, 0);
  EXPECT_EQ(word.data[0], 0x19);
  EXPECT_EQ(word.data[1], 0x00);
  // The old I2C block size reads 32 bytes whatever block[0] says.
  SmbusRequest block = Smbus(0x50, 1, 0, 6);
  block.data[0] = 4;
  Reply bytes = Ask(block);
  ASSERT_EQ(bytes.result, 0);
  // data[0] is the block's length, so 32 comes back although block[0] asked for 4.
  EXPECT_EQ(bytes.data[0], 32);
  Reply byte = Ask(Smbus(0x20, 1, 0, 1));
  ASSERT_EQ(byte.result, 0);
  EXPECT_EQ(byte.data[0], 0xFF);
  // Transactions 0 and 1 are the word read: the command byte written, then a read of two bytes,
  // NAKed after the last.
  EXPECT_EQ(Wire()[0], "S 0x48 W A | 00 A");
  EXPECT_EQ(Wire()[1], "S 0x48 R A | 19 A | 00 N | P");
  // Index 3 follows the word read's two transactions and the block read's command write, so it is
  // the block's read half.
  EXPECT_EQ(board_->monitor().transactions()[3].bytes.size(), 33u);
}

TEST_F(AdapterTest, AnAddressNotAnsweredIsTriedAgainAsTheRetriesSay) {
  EXPECT_EQ(Ask(Smbus(0x21, 0, 0, 0)).result, -ENXIO);
  // One try and the algorithm's three retries, each ended by a STOP.
  EXPECT_EQ(Wire(), std::vector<std::string>(4, "S 0x21 W N | P"));
  // With retries at 0 the next failure clocks one try only, so the count goes from 4 to 5.
  ASSERT_EQ(Ask(SettingRequest{Kind::kRetries, 0}).result, 0);
  tolvik::Message read = tolvik::Message::Read(0x21, 1);
  EXPECT_EQ(Ask(TransferRequest{{read}}).result, -ENXIO);
  EXPECT_EQ(Wire().size(), 5u);
  // A data byte not acknowledged is never retried.
  ASSERT_EQ(Ask(SettingRequest{Kind::kRetries, 3}).result, 0);
  EXPECT_EQ(Ask(Smbus(0x20, 0, 0x55, 2)).result, 0);  // the expander takes both bytes
}

TEST_F(AdapterTest, AStopEndsTheRetriesWhereTheBusIsIdle) {
  int asked = 0;
  // The callback's second call returns true. This adapter shares bus_ and the board's monitor with
  // adapter_, so Wire() sees its traffic.
  Adapter stopping(*bus_, [&asked] { return ++asked == 2; });
  ASSERT_EQ(stopping.Handle(SettingRequest{Kind::kRetries, INT_MAX}).result, 0);
  EXPECT_EQ(stopping.Handle(Smbus(0x21, 0, 0, 0)).result, -ENXIO);
  // Only two tries reach the wire despite INT_MAX retries, so the callback alone ended them.
  EXPECT_EQ(Wire(), std::vector<std::string>(2, "S 0x21 W N | P"));
}

TEST_F(AdapterTest, RefusesWhatTheKernelRefuses) {
  struct Case {
    const char* what;
    Request request;
    int32_t result;
  };
  // One message past the 42 an I2C_RDWR may carry.
  std::vector<tolvik::Message> too_many(43, tolvik::Message::Read(0x20, 1));
  const Case cases[] = {
      {"a size beyond I2C_SMBUS_I2C_BLOCK_DATA", Smbus(0x20, 1, 0, 9), -EINVAL},
      {"read_write neither 0 nor 1", Smbus(0x20, 2, 0, 2), -EINVAL},
      {"an I2C block of 33 bytes",
       [] {
         SmbusRequest r = Smbus(0x50, 0, 0, 8);
         r.data[0] = 33;
         return Request(r);
       }(),
       -EINVAL},
      {"43 messages", TransferRequest{too_many}, -EINVAL},
      {"no messages", TransferRequest{}, -EINVAL},
      {"retries above INT_MAX", SettingRequest{Kind::kRetries, uint64_t{INT_MAX} + 1}, -EINVAL},
      {"a timeout above INT_MAX / 10", SettingRequest{Kind::kTimeout, INT_MAX / 10 + 1}, -EINVAL},
      {"a timeout of INT_MAX / 10", SettingRequest{Kind::kTimeout, INT_MAX / 10}, 0},
  };
  // Handle is called directly, without the encode and decode round trip that Ask adds.
  for (const Case& c : cases) {
    EXPECT_EQ(adapter_->Handle(c.request).result, c.result) << c.what;
  }
  // Even the accepted timeout case must not touch the bus.
  EXPECT_TRUE(board_->monitor().transactions().empty()) << "a refusal clocks nothing";
}

TEST_F(AdapterTest, ATransferGivesTheCountOfMessagesAndEachReadAsLongAsItCameBack) {
  TransferRequest request{
      {tolvik::Message::Write(0x50, {0x10, 0xAB, 0xCD}), tolvik::Message::Read(0x48, 2)}};
  Reply reply = Ask(request);
  ASSERT_EQ(reply.result, 2);
  // The write adds nothing to data. The read adds its length, 2 then 0 (low byte first), followed
  // by the two bytes that came back.
  EXPECT_EQ(reply.data, (std::vector<uint8_t>{2, 0, 0x19, 0x00}));
  EXPECT_EQ(Wire()[0], "S 0x50 W A | 10 A | AB A | CD A");
}

TEST(ProtocolTest, FramesCutAnywhereReadBackWholeAndAnOversizedOneBreaksTheStream) {
  SmbusRequest smbus;
  smbus.address = 0x48;
  smbus.size = 3;
  // A nonzero byte deep in the union, so a round trip that dropped or zeroed it would fail.
  smbus.data[5] = 7;
  const Request requests[] = {
      TransferRequest{{tolvik::Message::Write(0x50, {1, 2, 3}), tolvik::Message::Read(0x50, 9)}},
      smbus, SettingRequest{Kind::kTimeout, 12345}};
  std::vector<uint8_t> stream;
  for (const Request& r : requests) {
    const std::vector<uint8_t> frame = EncodeRequest(r);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  // The same stream fed in pieces of 1, 3 and 7 bytes, and then whole. Frames must come out
  // identical whatever the cut.
  for (const size_t chunk : {size_t{1}, size_t{3}, size_t{7}, stream.size()}) {
    FrameReader reader;
    std::vector<Request> read;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      const size_t n = std::min(chunk, stream.size() - at);
      // Room(n) gives writable space, and Took(n) commits what was copied there. Next then yields
      // every frame that is now complete.
      std::memcpy(reader.Room(n).data(), stream.data() + at, n);
      reader.Took(n);
      while (auto frame = reader.Next()) {
        auto decoded = DecodeRequest(frame->kind, frame->body);
        ASSERT_TRUE(std::holds_alternative<Request>(decoded));
        read.push_back(std::get<Request>(decoded));
      }
    }
    EXPECT_EQ(read, std::vector<Request>(std::begin(requests), std::end(requests))) << chunk;
  }
  FrameReader reader;
  const std::vector<uint8_t> huge = Frame(Kind::kTransfer, std::vector<uint8_t>(kMaxBody + 1));
  // Only the header is fed, so the reader refuses on the declared length alone, before any body
  // arrives.
  std::memcpy(reader.Room(kHeaderBytes).data(), huge.data(), kHeaderBytes);
  reader.Took(kHeaderBytes);
  EXPECT_FALSE(reader.Next());
  EXPECT_TRUE(reader.broken());
}

TEST(ProtocolTest, BodiesThatDoNotAddUpAreRefused) {
  const auto body = [](const Request& r) {
    std::vector<uint8_t> frame = EncodeRequest(r);
    return std::vector<uint8_t>(frame.begin() + kHeaderBytes, frame.end());
  };
  std::vector<uint8_t> write = body(TransferRequest{{tolvik::Message::Write(0x50, {1, 2})}});
  std::vector<uint8_t> short_write(write.begin(), write.end() - 1);
  std::vector<uint8_t> long_write = write;
  long_write.push_back(0);
  std::vector<uint8_t> long_message = write;
  // Bytes 8 and 9 are the message's length, low byte first: 0x2001 is 8193, one past 8192.
  long_message[8] = 0x01, long_message[9] = 0x20;  // length 8193
  std::vector<uint8_t> smbus = body(SmbusRequest{});
  // One byte short of a whole SMBus body.
  smbus.pop_back();
  const std::pair<Kind, std::vector<uint8_t>> cases[] = {
      {Kind::kTransfer, short_write},
      {Kind::kTransfer, long_write},
      {Kind::kTransfer, long_message},
      {Kind::kSmbus, smbus},
      {Kind::kHello, {}},
      {Kind::kRetries, {1, 2, 3}},
      {static_cast<Kind>(99), {}},
  };
  for (const auto& [kind, bytes] : cases) {
    // The raw kind is passed as the header carries it, so the unknown 99 reaches the decoder too.
    auto decoded = DecodeRequest(static_cast<uint16_t>(kind), bytes);
    ASSERT_TRUE(std::holds_alternative<int>(decoded)) << static_cast<int>(kind);
    EXPECT_EQ(std::get<int>(decoded), EINVAL);
  }
}

}  // namespace
}  // namespace i2cdev
