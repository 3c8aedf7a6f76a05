// The converters between a program and the board: what each does with the calls, and what the
// bus makes of it: the status it waits for, the delay it measures, the drivers it knows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/counting_port.h"
#include "tests/support/timeline.h"
#include "tolvik/bus/check.h"
#include "tolvik/bus/lines.h"
#include "tolvik/bus/master.h"
#include "tolvik/serial/status_hold.h"
#include "tolvik/serial/tty_port.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/serial_converter.h"

namespace {

using tolvik::serial::kCts;
using tolvik::sim::Board;
using tolvik::sim::BoardOptions;

// Board times are in nanoseconds, so this is one millisecond; 2 * kMs below is a 2 ms status
// delay.
constexpr int64_t kMs = 1'000'000;

// True when a modem status read has the CTS bit set; each call is a real read on the port, so it
// costs the converter's read time on the board clock.
bool Cts(tolvik::serial::Port& port) { return (*port.ModemStatus() & kCts) != 0; }

TEST(SerialConverter, ACopiedStatusShowsAChangeOnlyOnceItsDelayHasPassed) {
  // Only kinds whose break works and whose CTS is not stuck on are tried, so CTS starts high and
  // can be seen to drop.
  for (const tolvik::sim::SerialConverterKind& kind : tolvik::sim::SerialConverterKinds()) {
    if (kind.brk != tolvik::sim::BreakHandling::kWorks || kind.cts_always_on) continue;
    SCOPED_TRACE(kind.name);
    Board board(BoardOptions{.serial_converter = kind.name});
    tolvik::serial::Port& port = board.adapter();
    ASSERT_TRUE(Cts(port));
    port.SetDtr(false);  // SDA pulled low
    EXPECT_FALSE(board.levels().cts) << "the line itself follows at once";
    // A kLastReport kind answers with the status it last reported, so right after the change it
    // still shows CTS on; a kAtTheCall kind shows it off at once.
    const bool copied = kind.status == tolvik::sim::StatusSource::kLastReport;
    EXPECT_EQ(Cts(port), copied) << "read right after the change";
    const int64_t changed = port.clock().Now();
    // A read takes read_ns, so one begun here ends one nanosecond before the status delay is over
    // and must still see the old level on a copying kind.
    port.clock().WaitUntil(changed + kind.status_ns - kind.read_ns - 1);
    if (copied) {
      EXPECT_TRUE(Cts(port)) << "just short of the delay";
    }
    // From changed + status_ns on, every kind tried here reports the new, low level.
    port.clock().WaitUntil(changed + kind.status_ns);
    EXPECT_FALSE(Cts(port)) << "once the delay is over";
  }
}

// Each call moves the board clock by exactly its own figure for the kind, and each is counted by
// the board's monitor.
TEST(SerialConverter, EachCallTakesItsTimeOnBoardTime) {
  Board board(BoardOptions{.serial_converter = "ch341"});
  tolvik::serial::Port& port = board.adapter();
  const tolvik::sim::SerialConverterKind& kind = board.serial_converter().kind();
  int64_t before = port.clock().Now();
  port.SetBreak(false);
  EXPECT_EQ(port.clock().Now() - before, kind.break_ns);
  before = port.clock().Now();
  port.SetDtr(false);
  EXPECT_EQ(port.clock().Now() - before, kind.dtr_ns);
  before = port.clock().Now();
  port.ModemStatus();
  EXPECT_EQ(port.clock().Now() - before, kind.read_ns);
  EXPECT_EQ(board.monitor().calls().total(), 3u) << "every call reaches the board";
}

// TxD idles at mark, which keeps SCL low, so a converter that ignores break leaves SCL low and
// reports no failure, while its one call still reaches the board.
TEST(SerialConverter, BreakThatIsIgnoredOrRefusedNeverRaisesScl) {
  Board ignored(BoardOptions{.serial_converter = "no-break"});
  EXPECT_FALSE(ignored.levels().scl) << "TxD at mark from the start";
  ignored.adapter().SetBreak(true);
  EXPECT_FALSE(ignored.levels().scl);
  EXPECT_EQ(ignored.adapter().failure(), 0) << "taken without a word";
  EXPECT_EQ(ignored.monitor().calls().total(), 1u);

  Board refused(BoardOptions{.serial_converter = "refuses-break"});
  // Both break calls are refused, so SCL keeps its power-up level and the monitor counts none of
  // them.
  refused.adapter().SetBreak(false);
  refused.adapter().SetBreak(true);
  EXPECT_TRUE(refused.levels().scl) << "left as the board came up";
  EXPECT_EQ(refused.adapter().failure(), ENOTTY);
  EXPECT_EQ(refused.monitor().calls().total(), 0u) << "the driver refuses before the converter";
}

// A call figure replaces both the DTR and the break time. A status figure above zero gives a
// copied status with that delay. Zero gives a status read at the call, costing as much as a line
// call. With no status figure, the test expects ftdi's status delay to be 0.
TEST(SerialConverter, APersonsOwnFiguresGoOverTheRow) {
  const auto figures = [](const char* name, std::optional<int64_t> call,
                          std::optional<int64_t> status) {
    return tolvik::sim::WithFigures(*tolvik::sim::FindSerialConverterKind(name), call, status);
  };
  const tolvik::sim::SerialConverterKind late = figures("uart", 100'000, 2 * kMs);
  EXPECT_EQ(late.status, tolvik::sim::StatusSource::kLastReport);
  EXPECT_EQ(late.status_ns, 2 * kMs);
  EXPECT_EQ(late.dtr_ns, 100'000);
  EXPECT_EQ(late.break_ns, 100'000);
  const tolvik::sim::SerialConverterKind fresh = figures("ch341", std::nullopt, 0);
  EXPECT_EQ(fresh.status, tolvik::sim::StatusSource::kAtTheCall);
  EXPECT_EQ(fresh.read_ns, fresh.dtr_ns) << "a status read at the call is a request of its own";
  EXPECT_EQ(figures("ftdi", std::nullopt, std::nullopt).status_ns, 0);
}

// The wait is counted from when the changing call returned. In "D0 +40 M", D0 takes 10 and 40 more
// pass, so the read waits the remaining 60 of 100.
TEST(StatusHold, AReadAfterALineChangeWaitsTheDelayFromWhenTheChangeReturned) {
  struct Case {
    const char* what;
    const char* script;  // B1/B0/D1/D0 line calls, M a read, +N time passing
    const char* timeline;
  };
  const Case cases[] = {
      {"a read right after a change waits it out", "D0 M", "D0 w100 M"},
      {"time passed since counts", "D0 +40 M", "D0 w60 M"},
      {"no change since the last read: nothing to wait for", "D0 M M", "D0 w100 M M"},
      {"a call that changes nothing starts no wait", "D1 M D1 M", "D1 w100 M D1 M"},
      {"a change of either line", "B0 M B1 D0 M", "B0 w100 M B1 D0 w100 M"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::Timeline timeline;
    testing_support::FakeClock clock(timeline);
    // A port on the fake clock whose calls take 10.
    class Timed final : public tolvik::serial::Port {
     public:
      // Calls on the timeline port take 10 each, and the fake clock reads the same timeline, so
      // the hold can tell how long has passed since a change.
      Timed(testing_support::Timeline& t, tolvik::serial::Clock& c) : port_(t, 10), clock_(c) {}
      void SetBreak(bool on) override { port_.SetBreak(on); }
      void SetDtr(bool on) override { port_.SetDtr(on); }
      std::optional<uint8_t> ModemStatus() override { return port_.ModemStatus(); }
      tolvik::serial::Clock& clock() override { return clock_; }

     private:
      testing_support::TimelinePort port_;
      tolvik::serial::Clock& clock_;
    } port(timeline, clock);
    tolvik::serial::StatusHold hold(port);
    hold.SetDelay(100);
    std::istringstream words(c.script);
    for (std::string word; words >> word;) {
      if (word[0] == '+') {
        // "+N" moves the timeline on directly and records no event, so only the hold's own waits
        // show as "wN".
        timeline.now += std::stoll(word.substr(1));
      } else if (word == "M") {
        hold.ModemStatus();
      } else if (word[0] == 'B') {
        hold.SetBreak(word[1] == '1');
      } else {
        // Any other word is a D call, with its second character giving the level.
        hold.SetDtr(word[1] == '1');
      }
    }
    EXPECT_EQ(timeline.events, c.timeline);
  }
}

// With no delay set, a read after a change starts no wait.
TEST(StatusHold, WithNoDelayNothingWaits) {
  testing_support::Timeline timeline;
  testing_support::TimelinePort port(timeline, 10);
  tolvik::serial::StatusHold hold(port);
  hold.SetDtr(false);
  hold.ModemStatus();
  EXPECT_EQ(timeline.events, "D0 M");
}

// The test of CTS following DTR on each converter, on board time.
TEST(MeasureCtsFollowing, FindsEachConvertersDelayAndMakesAFreshPortsCallsAlone) {
  for (const tolvik::sim::SerialConverterKind& kind : tolvik::sim::SerialConverterKinds()) {
    // Only kinds whose break is refused are skipped; stuck-on kinds are still measured and must be
    // reported as stuck on.
    if (kind.brk == tolvik::sim::BreakHandling::kRefused) continue;
    SCOPED_TRACE(kind.name);
    Board board(BoardOptions{.serial_converter = kind.name});
    // CountingPort counts the calls that reach the board. Forward passes each call through it, and
    // takes the clock and freshness from the board's own adapter.
    testing_support::CountingPort counting(board.adapter());
    // The counting port forwards the board's clock and freshness through a borrowed port.
    class Forward final : public tolvik::serial::Port {
     public:
      Forward(tolvik::serial::Port& calls, tolvik::serial::Port& board)
          : calls_(calls), board_(board) {}
      void SetBreak(bool on) override { calls_.SetBreak(on); }
      void SetDtr(bool on) override { calls_.SetDtr(on); }
      std::optional<uint8_t> ModemStatus() override { return calls_.ModemStatus(); }
      bool status_fresh() const override { return board_.status_fresh(); }
      tolvik::serial::Clock& clock() override { return board_.clock(); }

     private:
      tolvik::serial::Port& calls_;
      tolvik::serial::Port& board_;
    } port(counting, board.adapter());
    tolvik::bus::Master master(port);
    // The bus is left idle before measuring.
    master.LineControl(tolvik::bus::kIdle);
    const tolvik::bus::CtsTest test = tolvik::bus::MeasureCtsFollowing(master);
    if (kind.cts_always_on) {
      EXPECT_EQ(test.following, tolvik::bus::CtsFollowing::kStuckOn);
      EXPECT_GE(test.read_for, tolvik::bus::kFollowBound);
      // The stuck-on text must name the length of the read, 102.4 ms.
      EXPECT_NE(tolvik::bus::StuckOnText(test).find("for 102.4 ms"), std::string::npos);
      continue;
    }
    EXPECT_EQ(test.following, tolvik::bus::CtsFollowing::kFollows);
    EXPECT_EQ(test.timing.fresh, kind.status == tolvik::sim::StatusSource::kAtTheCall);
    if (test.timing.fresh) {
      EXPECT_EQ(test.timing.delay, 0);
      // A fresh status needs one read after each DTR change and no timing search.
      EXPECT_EQ(counting.counts().modem_status, 2u) << "one read each way, as ever";
    } else {
      // Found within an eighth of itself, read at the converter's own pace.
      EXPECT_GE(test.timing.delay, kind.status_ns);
      // The delay found may go past the true one by an eighth of it plus 20 µs; for a 2 ms delay
      // that allows up to 2.27 ms.
      EXPECT_LE(test.timing.delay, kind.status_ns + kind.status_ns / 8 + 20'000);
      EXPECT_GT(test.timing.hold, test.timing.delay);
      EXPECT_LT(counting.counts().modem_status, 200u);
    }
    // The call time is the mean of the DTR and break times.
    EXPECT_EQ(test.timing.call, (kind.dtr_ns + kind.break_ns) / 2);
    EXPECT_EQ(test.timing.read, kind.read_ns);
    EXPECT_TRUE(board.monitor().violations().empty());
  }
}

// A sysfs of one's own: /sys/class/tty/NAME/device/driver as the kernel links it.
class FakeSysfs {
 public:
  // The tree sits in the temp directory under the process id, and the destructor removes all of
  // it.
  FakeSysfs() : root_(std::filesystem::temp_directory_path() / ("sysfs-" + std::to_string(::getpid()))) {}
  ~FakeSysfs() { std::filesystem::remove_all(root_); }
  void Tty(const std::string& name, const std::string& driver) {
    const std::filesystem::path device = root_ / "class/tty" / name / "device";
    std::filesystem::create_directories(device);
    std::filesystem::create_directories(root_ / "bus/usb-serial/drivers" / driver);
    // The link lives in root/class/tty/NAME/device, so four ".." steps climb back to root before
    // bus/usb-serial/drivers.
    std::filesystem::create_directory_symlink("../../../../bus/usb-serial/drivers/" + driver,
                                              device / "driver");
  }
  std::string root() const { return root_.string(); }

 private:
  std::filesystem::path root_;
};

TEST(TtyDriver, ReadsTheDriverSysfsLinksAndKnowsWhichReadTheStatusAtTheCall) {
  FakeSysfs sysfs;
  sysfs.Tty("ttyUSB0", "ch341-uart");
  sysfs.Tty("ttyS0", "serial");
  sysfs.Tty("ttyACM0", "cdc_acm");
  // The driver is found from the device's base name, and a tty with no sysfs entry gives an empty
  // name.
  EXPECT_EQ(tolvik::serial::TtyDriver("/dev/ttyUSB0", sysfs.root()), "ch341-uart");
  EXPECT_EQ(tolvik::serial::TtyDriver("/dev/ttyS0", sysfs.root()), "serial");
  EXPECT_EQ(tolvik::serial::TtyDriver("/dev/ttyUSB7", sysfs.root()), "");
  for (const char* fresh : {"serial", "serial8250", "ftdi_sio", "cp210x"}) {
    EXPECT_TRUE(tolvik::serial::ReadsStatusAtTheCall(fresh)) << fresh;
  }
  // The empty name and driver names not in the list count as not reading at the call.
  for (const char* late : {"ch341-uart", "pl2303", "cdc_acm", "", "some-new-driver"}) {
    EXPECT_FALSE(tolvik::serial::ReadsStatusAtTheCall(late)) << late;
  }
}

}  // namespace
