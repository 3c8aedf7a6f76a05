/*
 * Runs the i2cdriver1 functions against a simulated board whose bus monitor records every
 * transaction. Tests check the bytes on the wire, their acknowledgements, the state of the devices
 * and what the driver prints. DriverTest rebuilds the board and a fresh memory file for output,
 * and resets the driver's global port, buffers and notice hook, because those globals outlive any
 * one test. TearDown checks that the monitor saw no protocol violations, then swaps the global
 * port for a null port before the board it borrows from is destroyed. Printed output is read back
 * from the memory file and counted as no-answer lines.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "driver/i2cdriver1.h"
#include "gtest/gtest.h"
#include "support/recording_port.h"
#include "textio/text_out.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/ports.h"

namespace {

using tolvik::wire::Transaction;

// The driver on a simulated board, with what it prints caught in a memory file.
class DriverTest : public ::testing::Test {
 protected:
  // Every fixture test starts on a board with default options.
  void SetUp() override { Use(tolvik::sim::BoardOptions{}); }

  // Can be called again inside a test to change the board options. It replaces the board, so a
  // reference taken earlier from Wire() no longer holds.
  void Use(const tolvik::sim::BoardOptions& options) {
    board_ = std::make_unique<tolvik::sim::Board>(options);
    // The previous file is closed only after the new output is installed.
    const int previous = fd_;
    fd_ = ::memfd_create("driver-out", 0);
    ASSERT_GE(fd_, 0);
    out_ = std::make_unique<textio::TextOut>(fd_);
    textio::SetOut(out_.get());
    if (previous >= 0) ::close(previous);
    notices_.clear();
    // Notices are caught in notices_ instead of reaching a terminal, so tests can compare them.
    i2cdriver1::SetNotice([this](std::string_view text) { notices_.emplace_back(text); });
    // The driver's buffers are globals that keep the previous test's values, so they are cleared
    // here.
    i2cdriver1::ReadBuffer.Clear();
    i2cdriver1::AnalogValues = {};
    tolvik::sim::Board* board = board_.get();
    // The opener ignores the name asked for and hands over a borrowed view of the board's adapter,
    // so the board keeps ownership of it.
    i2cdriver1::Initialize([board](std::string_view) {
      return tolvik::serial::Opened(
          std::make_unique<tolvik::serial::BorrowedPort>(board->adapter()), "board");
    });
  }

  void TearDown() override {
    // The streamed front() is evaluated only when the expectation fails, that is, when the list is
    // not empty.
    EXPECT_TRUE(board_->monitor().violations().empty()) << board_->monitor().violations().front();
    // The global port may borrow the board's adapter, so it is dropped before board_ is destroyed.
    i2cdriver1::PortHandle = std::make_unique<tolvik::serial::NullPort>();
    textio::SetOut(nullptr);
    ::close(fd_);
  }

  std::string Printed() {
    out_->Flush();
    // Seeking to the end gives the size; pread from offset 0 then reads the whole file whatever
    // the current position.
    std::string text(static_cast<size_t>(::lseek(fd_, 0, SEEK_END)), '\0');
    EXPECT_EQ(::pread(fd_, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    return text;
  }

  int NoAnswerLines() {
    const std::string printed = Printed();
    int n = 0;
    for (size_t at = printed.find("IC antwoordt niet.\r\n"); at != std::string::npos;
         at = printed.find("IC antwoordt niet.\r\n", at + 1)) {
      ++n;
    }
    // Nothing else may be printed by the driver.
    EXPECT_EQ(printed.size(), static_cast<size_t>(n) * 20) << printed;
    return n;
  }

  // The transactions seen since Use last built the board.
  const std::vector<Transaction>& Wire() { return board_->monitor().transactions(); }

  std::unique_ptr<tolvik::sim::Board> board_;
  std::unique_ptr<textio::TextOut> out_;
  int fd_ = -1;
  std::vector<std::string> notices_;
};

// Builds an expected transaction; every expectation here passes true as the third field.
Transaction T(std::vector<uint8_t> bytes, std::vector<bool> acked,
              std::vector<std::string> warnings = {}) {
  return Transaction{std::move(bytes), std::move(acked), true, std::move(warnings)};
}

TEST_F(DriverTest, StartUpOpensCom1AndIdlesTheBus) {
  // A recording port in place of the board, to see the very first line calls Initialize makes.
  testing_support::RecordingPort port;
  std::string asked;
  i2cdriver1::Initialize([&](std::string_view name) {
    asked = name;
    return tolvik::serial::Opened(std::make_unique<tolvik::serial::BorrowedPort>(port), "recorder");
  });
  // With no port named, Initialize asks for COM1.
  EXPECT_EQ(asked, "COM1");
  EXPECT_EQ(i2cdriver1::OpenFailure, "");
  EXPECT_EQ(port.calls, "B1 D1") << "line code 3, and nothing else";
  i2cdriver1::PortHandle = std::make_unique<tolvik::serial::NullPort>();  // before port goes
}

TEST_F(DriverTest, StartUpOpensThePortItIsGiven) {
  using Role = tolvik::sim::PortWorld::Role;
  // A lower-case com3 finds the board placed on COM3. COM1 maps to /dev/ttyS0, as its failure text
  // shows, while /dev names are reported as given.
  const struct {
    const char* port;
    const char* board_on;
    const char* failure;  // empty: it opened
  } cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0", ""},
      {"/dev/ttyACM0", "/dev/ttyACM0", ""},
      {"com3", "COM3", ""},
      {"/dev/ttyUSB1", "/dev/ttyUSB0",
       "/dev/ttyUSB1 (/dev/ttyUSB1) kan niet geopend worden: het apparaat bestaat niet "
       "(No such file or directory)"},
      {"COM1", "/dev/ttyUSB0",
       "COM1 (/dev/ttyS0) kan niet geopend worden: het apparaat bestaat niet "
       "(No such file or directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.port) + " with the board on " + c.board_on);
    // A fresh board for each case, so Wire() and the latch start from nothing.
    Use(tolvik::sim::BoardOptions{});
    tolvik::sim::PortWorld world(board_->adapter());
    world.Place(c.board_on, Role::kBoard);
    i2cdriver1::Initialize(world.Opener(), c.port);
    // tried() lists each name the opener was asked for; no other port is tried after a failure.
    EXPECT_EQ(world.tried(), std::vector<std::string>{c.port}) << "that port alone, once";
    EXPECT_EQ(i2cdriver1::OpenFailure, c.failure);
    // The bus runs on the port that opened, and on nothing when none did.
    i2cdriver1::WriteDevice(0x20, 0, 0x5A);
    const bool opened = std::string_view(c.failure).empty();
    EXPECT_EQ(Wire().size(), opened ? 1u : 0u);
    // With no port, the write reaches nothing and the latch keeps 0xFF. The two printed lines are
    // for the address and data bytes.
    EXPECT_EQ(board_->expander().latch(), opened ? 0x5A : 0xFF);
    EXPECT_EQ(NoAnswerLines(), opened ? 0 : 2);
    i2cdriver1::PortHandle = std::make_unique<tolvik::serial::NullPort>();  // before the world goes
  }
}

TEST_F(DriverTest, APortThatStopsWorkingIsNamedAsItWasGiven) {
  tolvik::sim::PortWorld world(board_->adapter());
  // The open's own three calls go through; the first line call, idling the bus, fails.
  world.Place("/dev/ttyUSB0", tolvik::sim::PortWorld::Role::kBoard, 4);
  i2cdriver1::Initialize(world.Opener(), "/dev/ttyUSB0");
  EXPECT_EQ(i2cdriver1::OpenFailure, "");
  // The loss text names the port by the string given to Initialize.
  EXPECT_EQ(i2cdriver1::PortLoss(),
            "/dev/ttyUSB0 (/dev/ttyUSB0) werkt niet meer: Input/output error");
  i2cdriver1::PortHandle = std::make_unique<tolvik::serial::NullPort>();
}

TEST_F(DriverTest, WriteDeviceSendsTheControlByteOnlyToTheConverter) {
  // The 0x11 control byte must not reach the expander, which gets only its address and the data.
  i2cdriver1::WriteDevice(0x20, 0x11, 0xA5);
  i2cdriver1::WriteDevice(0x48, 0x40, 0x7F);
  // Nothing answers at 0x49 (address byte 0x92), so both bytes go unacknowledged and the monitor
  // adds its warning.
  i2cdriver1::WriteDevice(0x49, 0x11, 0x22);
  ASSERT_EQ(Wire().size(), 3u);
  EXPECT_EQ(Wire()[0], T({0x40, 0xA5}, {true, true}));
  EXPECT_EQ(Wire()[1], T({0x90, 0x40, 0x7F}, {true, true, true}));
  EXPECT_EQ(Wire()[2],
            T({0x92, 0x22}, {false, false}, {"byte clocked after an address nobody acknowledged"}));
  EXPECT_EQ(board_->expander().latch(), 0xA5);
  EXPECT_EQ(board_->converter().dac(), 0x7F);
  EXPECT_EQ(NoAnswerLines(), 2) << "one per unanswered byte";
}

TEST_F(DriverTest, ReadDeviceClocksCountBytesIntoTheirSlots) {
  board_->expander().SetHeldLow(0x24);  // the expander then reads 0xDB
  // Counts below 1 act as 1. A count n above 1 clocks n+1 bytes and fills slots 1 to n, capped at
  // 100 slots, so 250 gives 101 bytes. The converter clocks one extra stale byte every time.
  const struct {
    uint8_t address;
    int32_t count;
    size_t bytes_read;  // after the address byte
    int slots_filled;
  } cases[] = {
      {0x20, 1, 1, 0},       {0x20, 0, 1, 0}, {0x20, -5, 1, 0},      {0x20, 20, 21, 20},
      {0x20, 250, 101, 100}, {0x48, 1, 2, 0}, {0x48, 250, 102, 100},
  };
  // Indexes this case's transaction in the monitor's list, which grows across cases.
  size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "address " << int{c.address} << " count " << c.count);
    // Slots run from 1 to 100; 0xEE marks them, so any slot written by mistake shows.
    for (int k = 1; k <= 100; ++k) i2cdriver1::ReadBuffer[k] = 0xEE;
    const uint8_t value = i2cdriver1::ReadDevice(c.address, c.count);
    ASSERT_EQ(Wire().size(), seen + 1);
    const Transaction& t = Wire()[seen++];
    ASSERT_EQ(t.bytes.size(), c.bytes_read + 1);
    EXPECT_EQ(t.bytes[0], c.address * 2 + 1);
    EXPECT_TRUE(t.acked[0]);
    for (size_t i = 1; i < c.bytes_read; ++i) EXPECT_TRUE(t.acked[i]) << "byte " << i;
    EXPECT_FALSE(t.acked.back()) << "the last byte read is not acknowledged";
    // The expander sends its pins; the converter, on channel 0 since power-up, 0.50 V
    // (code 32) after its stale first byte, which never reaches a slot.
    const uint8_t sent = c.address == 0x20 ? 0xDB : 32;
    // When no slot is filled, the byte comes back as the return value; otherwise the return value
    // is not checked.
    if (c.slots_filled == 0) {
      EXPECT_EQ(value, sent);
    }
    for (int k = 1; k <= c.slots_filled; ++k) EXPECT_EQ(i2cdriver1::ReadBuffer[k], sent);
    for (int k = c.slots_filled + 1; k <= 100; ++k) {
      ASSERT_EQ(i2cdriver1::ReadBuffer[k], 0xEE) << "slot " << k << " must stay untouched";
    }
  }
  EXPECT_EQ(NoAnswerLines(), 0);
}

TEST_F(DriverTest, ConverterReadsDropTheStaleFirstByte) {
  // Default inputs 0.50, 1.50, 2.50, 3.50 V: codes 32, 96, 159, 223.
  const double first = i2cdriver1::ReadAnalog(1);
  // Each ReadAnalog is two transactions: a write of the address, control byte and 0xFF, then a
  // read.
  ASSERT_EQ(Wire().size(), 2u);
  EXPECT_EQ(Wire()[0], T({0x90, 0x01, 0xFF}, {true, true, true}));
  EXPECT_EQ(Wire()[1], T({0x91, 0x80, 96}, {true, true, false})) << "0x80 after power-up";
  // A code becomes code*4/255 volts: 96 gives about 1.506 V.
  EXPECT_DOUBLE_EQ(first, 96 * 4.0 / 255);
  // Control byte 0x01, unlike 0x43 below, leaves the converter's output off.
  EXPECT_FALSE(board_->converter().output_enabled());

  // Channels above 3 act as channel 3: the control byte is 0x03 and the value is channel 3's code,
  // 223.
  for (const uint8_t channel : {3, 7, 200}) {
    const size_t at = Wire().size();
    EXPECT_DOUBLE_EQ(i2cdriver1::ReadAnalog(channel), 223 * 4.0 / 255) << int{channel};
    EXPECT_EQ(Wire()[at].bytes, (std::vector<uint8_t>{0x90, 0x03, 0xFF}));
  }
  EXPECT_EQ(NoAnswerLines(), 0);
}

TEST_F(DriverTest, ReadAllAnalogFillsAnalogValuesInOneTransfer) {
  i2cdriver1::ReadAllAnalog();
  ASSERT_EQ(Wire().size(), 2u);
  // Control byte 0x04 with data 0x00; the read then returns the stale byte and the four channels
  // in order.
  EXPECT_EQ(Wire()[0], T({0x90, 0x04, 0x00}, {true, true, true}));
  // Auto-increment with the output off, which the monitor warns of.
  EXPECT_EQ(Wire()[1], T({0x91, 0x80, 32, 96, 159, 223}, {true, true, true, true, true, false},
                         {"converter auto-increments with its analog output off: on the "
                          "internal oscillator its conversions can go wrong"}));
  const double expected[] = {32 * 4.0 / 255, 96 * 4.0 / 255, 159 * 4.0 / 255, 223 * 4.0 / 255};
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(i2cdriver1::AnalogValues[i], expected[i]);
}

TEST_F(DriverTest, LeesEnSchrijfSetsTheOutputAndSamplesInOneCall) {
  // Channel 9 acts as 3. 3.0 V becomes code 0xBF (3.0*255/4 = 191.25, truncated to 191), and
  // control byte 0x43 turns the output on with channel 3.
  const double v = i2cdriver1::LeesEnSchrijf(9, 3.0);
  ASSERT_EQ(Wire().size(), 2u);
  EXPECT_EQ(Wire()[0], T({0x90, 0x43, 0xBF}, {true, true, true}));
  EXPECT_EQ(Wire()[1].bytes.size(), 3u);
  EXPECT_DOUBLE_EQ(v, 223 * 4.0 / 255);
  EXPECT_TRUE(board_->converter().output_enabled());
  EXPECT_EQ(board_->converter().dac(), 0xBF);

  // 2.0 V gives code 0x7F (127.5 truncated), written with control byte 0x40.
  i2cdriver1::WriteAnalog(2.0);
  EXPECT_EQ(Wire()[2], T({0x90, 0x40, 0x7F}, {true, true, true}));
}

TEST(Conversions, OutputCodesTruncateAndInputVoltagesSpanFourVolts) {
  const struct {
    double volts;
    uint8_t code;
  } out[] = {{0.0, 0},
             {2.0, 127},
             {3.0, 191},
             {4.0, 255},
             {5.0, 255},
             {-1.0, 0},
             {std::numeric_limits<double>::quiet_NaN(), 0},
             {std::numeric_limits<double>::infinity(), 255}};
  // Codes are volts*255/4, truncated and clamped to 0..255; NaN gives 0 and infinity gives 255.
  for (const auto& c : out) EXPECT_EQ(i2cdriver1::OutputCode(c.volts), c.code) << c.volts;
  // Voltages are code*4/255, so code 1 gives 4/255 and 128 gives just over 2 V.
  EXPECT_EQ(i2cdriver1::InputVoltage(0), 0.0);
  EXPECT_NEAR(i2cdriver1::InputVoltage(1), 0.0156862, 1e-7);
  EXPECT_NEAR(i2cdriver1::InputVoltage(128), 2.0078431, 1e-7);
  EXPECT_EQ(i2cdriver1::InputVoltage(255), 4.0) << "exactly";
}

TEST_F(DriverTest, AbsentDevicesAnswerNothingOnePrintedLinePerByte) {
  tolvik::sim::BoardOptions options;
  options.expander_present = false;
  options.converter_present = false;
  // With neither device present, every address and every written byte goes unacknowledged.
  Use(options);
  i2cdriver1::WriteDevice(0x48, 0x40, 0x7F);
  EXPECT_EQ(NoAnswerLines(), 3);
  i2cdriver1::ReadAnalog(0);
  EXPECT_EQ(NoAnswerLines(), 7) << "three written bytes and one read address";
  EXPECT_EQ(i2cdriver1::ReadDevice(0x20, 1), 0xFF) << "a released bus reads high";
  EXPECT_EQ(NoAnswerLines(), 8);
  // Adds four more lines: the three written bytes and the read address.
  i2cdriver1::ReadAllAnalog();
  EXPECT_EQ(NoAnswerLines(), 12);
  // Each value is read from the released bus as 0xFF, which is exactly 4.0 V.
  for (const double v : i2cdriver1::AnalogValues) EXPECT_EQ(v, 4.0);
}

TEST(TerminalNotice, WithoutATerminalSaysItOnStandardErrorAndGoesOn) {
  // Runs in a child process whose standard error must hold the notice and a newline, nothing else.
  // std::_Exit ends the child without running exit handlers or destructors.
  EXPECT_EXIT(
      {
        ::setsid();  // no controlling terminal from here on
        i2cdriver1::TerminalNotice("DSR aan");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^DSR aan\n$");
}

TEST_F(DriverTest, WithoutAPortEveryByteGoesUnanswered) {
  // The opener always fails, so the driver runs on no port and keeps the failure text.
  i2cdriver1::Initialize([](std::string_view) {
    return tolvik::serial::Failed(tolvik::serial::OpenError::kMissing, "/dev/ttyS0", ENOENT);
  });
  EXPECT_NE(i2cdriver1::OpenFailure.find("COM1 (/dev/ttyS0)"), std::string::npos);
  i2cdriver1::WriteDevice(0x20, 0, 0x00);
  EXPECT_EQ(i2cdriver1::ReadDevice(0x20, 1), 0xFF);
  // Two written bytes and the read address make three lines.
  EXPECT_EQ(NoAnswerLines(), 3);
}

TEST_F(DriverTest, OtherModemLinesNeverChangeWhatSdaReads) {
  // DSR, ring and DCD are all set on the board; reads and writes must still see SDA alone.
  tolvik::sim::BoardOptions options;
  options.dsr = true;
  options.ring = true;
  options.dcd = true;
  Use(options);
  i2cdriver1::WriteDevice(0x20, 0, 0x5A);
  EXPECT_EQ(i2cdriver1::ReadDevice(0x20, 1), 0x5A);
  EXPECT_EQ(NoAnswerLines(), 0);
  EXPECT_TRUE(notices_.empty()) << "the driver itself tests SDA only";
  // Codes 5, 6 and 7 report these lines, each posting one notice through the hook set in Use, in
  // the order called.
  EXPECT_TRUE(i2cdriver1::LineControl(5));
  EXPECT_TRUE(i2cdriver1::LineControl(6));
  EXPECT_TRUE(i2cdriver1::LineControl(7));
  EXPECT_EQ(notices_, (std::vector<std::string>{"DSR aan", "RLS aan", "DCD aan"}));
}

}  // namespace
