// The bus object owns its port: no order of calls reaches a port it has let go.
#include <cerrno>
#include <memory>
#include <utility>

#include "gtest/gtest.h"
#include "support/recording_port.h"
#include "tolvik/bus.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/open.h"

namespace {

TEST(BusObject, AMasterHandedOutStaysWithTheBusWhenItIsMoved) {
  auto board = std::make_shared<tolvik::sim::Board>();
  tolvik::Bus first = tolvik::sim::Open(board).value();
  tolvik::bus::Master& master = first.master();
  tolvik::Bus second = std::move(first);
  master.I2CStart();
  EXPECT_TRUE(master.WriteByte(0x40));
  EXPECT_TRUE(master.WriteByte(0x3C));
  master.I2CStop();
  EXPECT_EQ(board->expander().latch(), 0x3C);
  // The next operation releases the lines first, since the caller has had them.
  ASSERT_TRUE(second.WriteByte(0x20, 0x5A));
  EXPECT_EQ(board->expander().latch(), 0x5A);
  // The one moved from fails, and touches nothing.
  EXPECT_EQ(first.WriteByte(0x20, 0x00).error().code, EINVAL);  // NOLINT: use after move
  EXPECT_EQ(board->expander().latch(), 0x5A);
}

TEST(BusObject, TheBoardLivesAsLongAsTheBusNeedsIt) {
  auto board = std::make_shared<tolvik::sim::Board>();
  tolvik::Bus bus = tolvik::sim::Open(board).value();
  std::weak_ptr<tolvik::sim::Board> watched = board;
  board.reset();
  ASSERT_FALSE(watched.expired());
  EXPECT_EQ(bus.ReadByte(0x20).value(), 0xFF);
  bus = tolvik::sim::Open(std::make_shared<tolvik::sim::Board>()).value();
  EXPECT_TRUE(watched.expired()) << "the bus let go of its first board";
}

// Opening tests the adapter once: idle, SDA read, CTS following DTR; later operations read SDA
// only, since the last STOP left both lines released.
TEST(BusObject, TestsTheAdapterOnceAndSdaBeforeEachOperation) {
  auto recording = std::make_unique<testing_support::RecordingPort>();
  testing_support::RecordingPort& port = *recording;
  // CTS reads low throughout: SDA low at rest, so the adapter's test stops there, and every
  // operation is refused.
  tolvik::Bus bus = tolvik::Bus::On(std::move(recording)).value();
  EXPECT_EQ(port.calls, "B1 D1 M");
  port.calls.clear();
  EXPECT_EQ(bus.ReadByte(0x20).error().code, EBUSY);
  EXPECT_EQ(port.calls, "M");
  port.word = tolvik::serial::kCts;
  port.calls.clear();
  EXPECT_EQ(bus.Check().cts, tolvik::bus::CtsFollowing::kStuckOn);
  EXPECT_EQ(port.calls, "B1 D1 M B0 D0 M D0 B1 B1 D1 M");
}

TEST(BusObject, AnAdapterWhoseCtsDoesNotFollowDtrDoesNotOpen) {
  auto port = std::make_unique<testing_support::RecordingPort>();
  port->word = tolvik::serial::kCts;
  EXPECT_EQ(tolvik::Bus::On(std::move(port)).error().code, ENODEV);
  auto mute = std::make_unique<testing_support::RecordingPort>();
  mute->word = std::nullopt;
  EXPECT_EQ(tolvik::Bus::On(std::move(mute)).error().code, EOPNOTSUPP);
}

}  // namespace
