// The twin's command line and the COM ports it makes up around the board.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "gui/tolvikwin_sim.h"
#include "tolvik/sim/board.h"

namespace {

using gui::ParseTwinOptions;
using gui::SimPorts;
using gui::TwinOptions;

// Each case parses one command line into fresh options, and an empty string back means it was
// accepted. With no --port the port stays COM1, "none" turns it into nullopt, and the spelling is
// kept as typed, so "--port=com2" gives "com2". --busy may repeat, in the spaced or the = form,
// and the names keep their order.
TEST(TwinOptions, ReadsThePortsAndLeavesTheRestToTheBoard) {
  const struct {
    std::vector<std::string_view> args;
    std::optional<std::string> port;
    std::vector<std::string> busy;
  } cases[] = {
      {{}, "COM1", {}},
      {{"--port", "COM3"}, "COM3", {}},
      {{"--port=com2"}, "com2", {}},
      {{"--port", "none"}, std::nullopt, {}},
      {{"--busy", "COM1", "--busy=COM2", "--port", "COM3"}, "COM3", {"COM1", "COM2"}},
  };
  for (const auto& c : cases) {
    TwinOptions options;
    EXPECT_EQ(ParseTwinOptions(c.args, options), "");
    EXPECT_EQ(options.port, c.port);
    EXPECT_EQ(options.busy, c.busy);
  }

  TwinOptions options;
  // Board options go into options.board. --pin=5=0 holds pin 5 low, so pins_held_low is 1 << 5 =
  // 0x20. --lines dsr,dcd sets just those two lines and leaves ring off.
  const std::vector<std::string_view> all = {"--absent", "converter", "--pin=5=0", "--ain",
                                             "2=1.25",   "--lines",   "dsr,dcd",   "--trace",
                                             "run.vcd",  "--log"};
  ASSERT_EQ(ParseTwinOptions(all, options), "");
  EXPECT_FALSE(options.board.converter_present);
  EXPECT_EQ(options.board.pins_held_low, 0x20);
  EXPECT_DOUBLE_EQ(options.board.ain[2], 1.25);
  EXPECT_TRUE(options.board.dsr && options.board.dcd && !options.board.ring);
  EXPECT_EQ(options.trace, "run.vcd");
  EXPECT_TRUE(options.log);
  EXPECT_FALSE(options.help);
}

TEST(TwinOptions, ReadsRealTimeAndTheSkip) {
  TwinOptions options;
  const std::vector<std::string_view> all = {"--real-time", "--khz=10",         "--call-us",
                                             "250",         "--skip-unchanged", "--trace",
                                             "run.vcd",     "--trace-time",     "real"};
  ASSERT_EQ(ParseTwinOptions(all, options), "");
  EXPECT_TRUE(options.timing.real_time);
  EXPECT_EQ(options.timing.khz, 10);
  // --call-us is kept in nanoseconds, so 250 becomes 250 * 1000 = 250'000.
  EXPECT_EQ(options.board.serial_call_ns, 250'000);
  EXPECT_TRUE(options.timing.skip_unchanged);
  EXPECT_TRUE(options.timing.trace_real);

  TwinOptions plain;
  ASSERT_EQ(ParseTwinOptions({}, plain), "");
  EXPECT_FALSE(plain.timing.real_time);
  // Without options, khz still reads 100 and serial_call_ns stays nullopt.
  EXPECT_EQ(plain.timing.khz, 100);
  EXPECT_EQ(plain.board.serial_call_ns, std::nullopt);
  EXPECT_FALSE(plain.timing.skip_unchanged);
  EXPECT_FALSE(plain.timing.trace_real);
}

// Each case must return this exact text while port and busy keep their values. Some refusals
// depend on other options: --khz without --real-time, or --trace-time without --trace. The ranges
// are checked too: --khz 401 and --call-us -3 fall outside 0 to 400 and 0 to 1000000.
TEST(TwinOptions, RefusesWhatItCannotUseAndChangesNothing) {
  const struct {
    std::vector<std::string_view> args;
    std::string error;
  } cases[] = {
      {{"--port", "COM0"}, "--port: expected COMn (n from 1) or none, got 'COM0'"},
      {{"--port", "/dev/ttyS0"}, "--port: expected COMn (n from 1) or none, got '/dev/ttyS0'"},
      {{"--port", "COM1", "--port", "COM2"}, "--port given twice"},
      {{"--busy", "LPT1"}, "--busy: expected COMn (n from 1), got 'LPT1'"},
      {{"--busy"}, "--busy needs a value"},
      {{"--log=yes"}, "--log takes no value"},
      {{"--trace="}, "--trace needs a file name"},
      {{"--pin", "8=0"}, "--pin: expected N=0 with N 0 to 7, got '8=0'"},
      {{"--speed", "9600"}, "unknown option '--speed'"},
      {{"COM1"}, "unexpected argument 'COM1'; tolvikwin-sim takes options only"},
      {{"--khz", "50"}, "--khz needs --real-time"},
      {{"--converter", "ftdi2"},
       "--converter: expected " + tolvik::sim::SerialConverterKindNames() + ", got 'ftdi2'"},
      {{"--trace-time", "real"}, "--trace-time needs --trace"},
      {{"--real-time", "--khz", "401"}, "--khz: expected 0 to 400, got '401'"},
      {{"--real-time", "--call-us", "-3"}, "--call-us: expected 0 to 1000000, got '-3'"},
      {{"--trace", "t.vcd", "--trace-time", "1ns"},
       "--trace-time: expected steps or real, got '1ns'"},
      {{"--real-time", "--khz", "1", "--khz", "2"}, "--khz given twice"},
      {{"--skip-unchanged=yes"}, "--skip-unchanged takes no value"},
  };
  for (const auto& c : cases) {
    TwinOptions options;
    // busy starts non-empty, so a parse that wrote to it before failing would show up.
    options.busy = {"COM4"};
    EXPECT_EQ(ParseTwinOptions(c.args, options), c.error);
    EXPECT_EQ(options.port, "COM1");
    EXPECT_EQ(options.busy, std::vector<std::string>{"COM4"});
  }
}

// The simulated board hangs on COM2, and COM1 is marked busy. A busy name gives kBusy, another
// valid COMn gives kMissing, and COM0 gives kBadName. Case does not matter, so "com2" opens the
// board.
TEST(SimPorts, OpensTheBoardsPortOnceAndNamesWhyTheOthersFail) {
  tolvik::sim::Board simulated;
  SimPorts ports(simulated, "COM2", {"COM1"});
  tolvik::serial::Opener open = ports.Opener();

  EXPECT_EQ(open("COM1").error, tolvik::serial::OpenError::kBusy);
  EXPECT_EQ(open("COM3").error, tolvik::serial::OpenError::kMissing);
  EXPECT_EQ(open("COM0").error, tolvik::serial::OpenError::kBadName);
  tolvik::serial::OpenResult board = open("com2");
  ASSERT_TRUE(board.ok());
  EXPECT_EQ(board.device, "/dev/ttyS1");
  EXPECT_TRUE(ports.held());
  // Exclusive, as a real port: not even the same program gets it twice.
  EXPECT_EQ(open("COM2").error, tolvik::serial::OpenError::kBusy);

  // Calls on the opened port reach the simulated board: break off lowers its SCL and the monitor
  // counts it.
  board.port->SetBreak(false);
  EXPECT_FALSE(simulated.levels().scl) << "the port drives the board's adapter";
  EXPECT_EQ(simulated.monitor().calls().break_off, 1u);

  // Dropping the port releases it, so COM2 opens again. tried() lists every name asked for,
  // spelled as given, including the failures and the refused second COM2.
  board.port.reset();
  EXPECT_FALSE(ports.held());
  EXPECT_TRUE(open("COM2").ok());
  EXPECT_EQ(ports.tried(),
            (std::vector<std::string>{"COM1", "COM3", "COM0", "com2", "COM2", "COM2"}));
}

}  // namespace
