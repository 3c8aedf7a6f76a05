// Every way an operation fails, with the errno Linux's bit-banged adapter gives for the same
// event (or ours, where Linux has no such adapter), and what went over the wire meanwhile.
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bus/chip_rig.h"
#include "gtest/gtest.h"
#include "tolvik/bus.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/faults.h"
#include "tolvik/sim/open.h"
#include "tolvik/sim/ports.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
using tolvik::Message;

// Formats each transaction the monitor decoded, one line per START, as the expected wire lists
// below are written.
Lines Wire(const tolvik::wire::Monitor& monitor) {
  Lines lines;
  for (const tolvik::wire::Transaction& t : monitor.transactions()) {
    lines.push_back(tolvik::wire::Format(t));
  }
  return lines;
}

// What one operation gave, and what the monitor saw of it (after the bus was opened).
struct Outcome {
  // The error the operation gave back; its code is 0 when the operation succeeded, as IgnoreNak
  // shows.
  tolvik::Error error;
  // On the board, only what came after Open. On a chip rig, everything the monitor decoded.
  Lines wire;
  uint64_t line_calls = 0;  // break and DTR calls the operation made
};

// Counts only break and DTR changes. Modem status reads are left out, so an operation that merely
// senses SDA still counts as clocking nothing.
uint64_t LineCalls(const tolvik::wire::Monitor& monitor) {
  const tolvik::wire::CallCounts& calls = monitor.calls();
  return calls.break_on + calls.break_off + calls.dtr_on + calls.dtr_off;
}

// The operation on the board as options set it up.
Outcome OnBoard(const tolvik::sim::BoardOptions& options,
                const std::function<tolvik::Error(tolvik::Bus&)>& operation) {
  auto board = std::make_shared<tolvik::sim::Board>(options);
  tolvik::Bus bus = tolvik::sim::Open(board).value();
  // Both snapshots are taken after Open, so the adapter's test at opening stays out of the wire
  // and out of the call count.
  const size_t before = board->monitor().transactions().size();
  const uint64_t calls_before = LineCalls(board->monitor());
  // A braced list is evaluated left to right, so the second LineCalls runs after the operation.
  Outcome outcome{operation(bus), {}, LineCalls(board->monitor()) - calls_before};
  const Lines all = Wire(board->monitor());
  // Skips the transactions that were there before the operation; before is cast for the iterator
  // arithmetic.
  outcome.wire.assign(all.begin() + static_cast<long>(before), all.end());
  // Even a failing operation must keep to the protocol on the wire.
  EXPECT_TRUE(board->monitor().violations().empty());
  return outcome;
}

Outcome OnChip(const std::function<void(testing_support::ScriptedChip&)>& setup,
               const std::function<tolvik::Error(tolvik::Bus&)>& operation) {
  testing_support::ChipRig rig(0x2A);
  // The script is set before rig.Bus() opens the bus, so the chip has it from the first byte.
  setup(rig.chip);
  tolvik::Bus bus = rig.Bus();
  const uint64_t calls_before = LineCalls(rig.monitor);
  // Unlike OnBoard, the wire is not trimmed here.
  Outcome outcome{operation(bus), rig.Wire(), LineCalls(rig.monitor) - calls_before};
  EXPECT_TRUE(rig.monitor.violations().empty());
  return outcome;
}

template <typename T>
tolvik::Error ErrorOf(const tolvik::Result<T>& result) {
  // Records a test failure if the operation succeeded, then returns its error for the case to
  // check.
  EXPECT_FALSE(result.ok());
  return result.error();
}

std::vector<Message> Messages(size_t count) {
  // count copies of a one-byte write of 0x00 to 0x20.
  return std::vector<Message>(count, Message::Write(0x20, {0x00}));
}

// Each case builds its own board or rig, so no fault or monitor state carries from one case to the
// next.
TEST(Errors, EachFailureHasItsErrnoAndWhatWentOverTheWire) {
  const tolvik::sim::BoardOptions board;
  tolvik::sim::BoardOptions held;
  held.sda_held_clocks = tolvik::sim::SdaHolder::kForever;
  const auto nothing = [](testing_support::ScriptedChip&) {};
  const struct {
    const char* what;
    std::function<Outcome()> run;
    int code;
    Lines wire;
  } cases[] = {
      {"address not acknowledged",
       [&] {
         // Nothing answers at 0x50 on a default board. The address is refused, no register byte
         // follows, and STOP ends it.
         return OnBoard(board, [](tolvik::Bus& bus) { return ErrorOf(bus.ReadByteData(0x50, 0)); });
       },
       ENXIO,
       {"S 0x50 W N | P"}},
      {"data byte not acknowledged",
       [&] {
         // refuse_byte counts from the command: 0x01 is byte 1 and is taken. The word goes low
         // byte first, so 0x02 is byte 2 and is refused. STOP follows, and 0x03 is never sent.
         return OnChip(
             [](testing_support::ScriptedChip& chip) { chip.refuse_byte = 2; },
             [](tolvik::Bus& bus) { return ErrorOf(bus.WriteWordData(0x2A, 0x01, 0x0302)); });
       },
       EIO,
       {"S 0x2A W A | 01 A | 02 N | P"}},
      {"PEC mismatch",
       [&] {
         // The right PEC for this read is 0xCA, as smbus_test's byte data read shows. corrupt_pec
         // flips its low bit, giving 0xCB. The master still reads it as the last byte, with N,
         // before EBADMSG is returned.
         return OnChip(
             [](testing_support::ScriptedChip& chip) {
               chip.to_send = {0x5A};
               chip.pec = true;
               chip.corrupt_pec = true;
             },
             [](tolvik::Bus& bus) {
               bus.SetPec(true);
               return ErrorOf(bus.ReadByteData(0x2A, 0x10));
             });
       },
       EBADMSG,
       {"S 0x2A W A | 10 A", "S 0x2A R A | 5A A | CB N | P"}},
      {"block count 0",
       [&] {
         // A count of 0 is answered with N at once and the read stops: no data byte is clocked.
         return OnChip([](testing_support::ScriptedChip& chip) { chip.to_send = {0}; },
                       [](tolvik::Bus& bus) { return ErrorOf(bus.ReadBlockData(0x2A, 0x10)); });
       },
       EPROTO,
       {"S 0x2A W A | 10 A", "S 0x2A R A | 00 N | P"}},
      {"block count 33",
       [&] {
         // 33, shown as 21, is refused the same way, right after the count byte.
         return OnChip([](testing_support::ScriptedChip& chip) { chip.to_send = {33}; },
                       [](tolvik::Bus& bus) { return ErrorOf(bus.ReadBlockData(0x2A, 0x10)); });
       },
       EPROTO,
       {"S 0x2A W A | 10 A", "S 0x2A R A | 21 N | P"}},
      // Nothing is clocked: no START, no line call at all.
      {"SDA held low",
       [&] {
         // SDA held low at the pre-operation check: the operation is refused before any START.
         return OnBoard(held, [](tolvik::Bus& bus) { return ErrorOf(bus.WriteByte(0x20, 0x55)); });
       },
       EBUSY,
       {}},
      {"an 8-bit address, 0xA0",
       [&] { return OnBoard(board, [](tolvik::Bus& bus) { return ErrorOf(bus.ReadByte(0xA0)); }); },
       EINVAL,
       {}},
      {"an 8-bit address in a message, 0x80",
       [&] {
         // 0x80 does not fit seven bits, and Transfer refuses it before anything is clocked.
         return OnBoard(board, [](tolvik::Bus& bus) {
           std::vector<Message> messages = {Message::Write(0x80, {0x00})};
           return ErrorOf(bus.Transfer(messages));
         });
       },
       EINVAL,
       {}},
      {"43 messages",
       [&] {
         return OnBoard(board, [](tolvik::Bus& bus) {
           // Refused as a whole: the wire stays empty, so none of the 43 messages is sent.
           std::vector<Message> messages = Messages(43);
           return ErrorOf(bus.Transfer(messages));
         });
       },
       EINVAL,
       {}},
      {"8193 bytes",
       [&] {
         return OnBoard(board, [](tolvik::Bus& bus) {
           std::vector<Message> messages = {Message::Write(0x20, Bytes(8193))};
           return ErrorOf(bus.Transfer(messages));
         });
       },
       EINVAL,
       {}},
      {"a read of no bytes",
       [&] {
         return OnBoard(board, [](tolvik::Bus& bus) {
           // A read of length 0 is refused; it is not turned into an address-only transaction.
           std::vector<Message> messages = {Message::Read(0x20, 0)};
           return ErrorOf(bus.Transfer(messages));
         });
       },
       EINVAL,
       {}},
      {"an I2C block read of 33",
       [&] {
         // Asking 33 of an I2C block read is refused before the address goes out.
         return OnChip(nothing,
                       [](tolvik::Bus& bus) { return ErrorOf(bus.ReadI2cBlockData(0x2A, 0, 33)); });
       },
       EINVAL,
       {}},
      {"a block write of 33",
       [&] {
         return OnChip(nothing, [](tolvik::Bus& bus) {
           // 33 data bytes for a block write: refused, nothing clocked.
           return ErrorOf(bus.WriteBlockData(0x2A, 0, Bytes(33)));
         });
       },
       EINVAL,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = c.run();
    EXPECT_EQ(outcome.error.code, c.code) << outcome.error.message;
    // Every failure carries a message as well as its code.
    EXPECT_FALSE(outcome.error.message.empty());
    EXPECT_EQ(outcome.wire, c.wire);
    // An empty wire alone would miss line changes that never formed a START, and the call count
    // catches those.
    if (c.wire.empty()) {
      EXPECT_EQ(outcome.line_calls, 0u) << "nothing may be clocked";
    }
  }
}

TEST(Errors, IgnoreNakGoesOnPastBytesNotAcknowledged) {
  // Nobody is at 0x50. With kIgnoreNak the transfer goes on and clocks both bytes anyway, and the
  // monitor warns about them. The next message opens with its own START, and a single STOP ends
  // the transfer.
  const Outcome outcome = OnBoard({}, [](tolvik::Bus& bus) {
    std::vector<Message> messages = {Message::Write(0x50, {0x01, 0x02}, tolvik::kIgnoreNak),
                                     Message::Write(0x20, {0x7E})};
    const tolvik::Result<size_t> done = bus.Transfer(messages);
    // Both messages count as done, the ignored refusals included.
    EXPECT_EQ(done.value(), 2u);
    return done.error();
  });
  EXPECT_EQ(outcome.error.code, 0);
  EXPECT_EQ(outcome.wire,
            (Lines{"S 0x50 W N | 01 N | 02 N  (warning: byte clocked after an address "
                   "nobody acknowledged)",
                   "S 0x20 W A | 7E A | P"}));
}

// A port that stops working in the middle of a transfer fails it: no byte read is handed back.
TEST(Errors, APortThatStopsMidTransferFailsTheOperation) {
  tolvik::sim::Board board;
  // The board's adapter placed behind a device path, so the bus is opened through the path and the
  // world's opener.
  tolvik::sim::PortWorld world(board.adapter());
  // The open takes a few calls and the adapter's test some more; the read's 20 bytes hundreds.
  world.Place("/dev/ttyUSB0", tolvik::sim::PortWorld::Role::kBoard, 120);
  tolvik::Bus bus = tolvik::Bus::Open("/dev/ttyUSB0", world.Opener()).value();
  std::vector<Message> messages = {Message::Write(0x20, {0x00}), Message::Read(0x20, 20)};
  const tolvik::Result<size_t> done = bus.Transfer(messages);
  // The port gives out partway, and the transfer fails with ENODEV.
  EXPECT_EQ(done.error().code, ENODEV) << done.error().message;
  // The read's buffer stays empty: no byte read before the failure is handed back.
  EXPECT_TRUE(messages[1].data.empty());
  // Shows that the port really did vanish, so this is what the ENODEV reports.
  EXPECT_GT(world.vanished(), 0u);
  // And every operation after it.
  EXPECT_EQ(bus.ReadByte(0x20).error().code, ENODEV);
}

TEST(Errors, ResultsThrowTheirErrorWhenAskedForTheValue) {
  // Nothing is at 0x51 on a default board, so the read fails.
  auto board = std::make_shared<tolvik::sim::Board>();
  tolvik::Bus bus = tolvik::sim::Open(board).value();
  try {
    (void)bus.ReadByte(0x51).value();
    FAIL() << "no throw";
  } catch (const tolvik::BusError& error) {
    // The thrown BusError carries the errno as an error code, and the full error with its message.
    EXPECT_EQ(error.code().value(), ENXIO);
    EXPECT_EQ(error.error().message, "address 0x51 not acknowledged");
  }
  // value() on a success does not throw, and the write reaches the expander's latch.
  EXPECT_NO_THROW(bus.WriteByte(0x20, 0x0F).value());
  EXPECT_EQ(board->expander().latch(), 0x0F);
}

}  // namespace
