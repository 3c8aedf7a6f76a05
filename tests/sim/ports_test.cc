// The simulated machine's serial devices, as the twins open them and as libsimport answers the
// real programs' calls on them.
#include "tolvik/sim/ports.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace sim_test {
namespace {

using tolvik::sim::PortWorld;
using Role = PortWorld::Role;
using Call = PortWorld::Call;
using tolvik::serial::OpenError;

// The board's end: writes down the calls that reach it, and fails when told to.
class Adapter final : public tolvik::serial::Port {
 public:
  // Each line call is written into calls as a short code, so a test compares the whole order the
  // adapter saw as one string, for instance "B1 D0 M".
  void SetBreak(bool on) override { Add(on ? "B1" : "B0"); }
  void SetDtr(bool on) override { Add(on ? "D1" : "D0"); }
  // Records "M" and always reports CTS alone, which the tests compare against kCts to see that a
  // world's port passes the word through unchanged.
  std::optional<uint8_t> ModemStatus() override {
    Add("M");
    return tolvik::serial::kCts;
  }
  // Reports whatever failed_with holds; 0 means no failure, and a test sets it (EPIPE below) to
  // see a working port pass the adapter's failure on.
  int failure() const override { return failed_with; }

  // Empty until a call reaches the adapter; tests read it to prove which calls got through and
  // which the world stopped first.
  std::string calls;
  int failed_with = 0;

 private:
  // Puts a space only between entries, so the first call gives "B1" and a second "B1 D0", with no
  // leading space.
  void Add(const char* call) {
    if (!calls.empty()) calls += ' ';
    calls += call;
  }
};

// For each case COM1 is placed fresh with the case's role and vanish count, then the case's name
// is opened, and the result must match what the real opener reports: the OpenError, the errno
// behind it and the device path the name resolved to.
TEST(PortWorld, OpensEachRoleAsTheRealOpenerWould) {
  const struct {
    const char* what;
    Role role;
    // 0 never vanishes; n fails the nth call on the device and every call after it. An open makes
    // three calls (isatty, the lock, TIOCEXCL), so 1 to 3 fail the open with kNoPort and EIO,
    // while 4 lets it succeed. A kBusy device already fails at the lock, the second call, so with
    // 4 it is still kBusy.
    long vanish_after;
    const char* name;  // asked for; COM1 is the device placed
    OpenError error;
    int system_error;
    // The path the name resolved to: COM1 and com1 give /dev/ttyS0, COM2 gives /dev/ttyS1; COM0
    // resolves to nothing, so it is kBadName with an empty path and no errno.
    const char* device;
  } cases[] = {
      {"the board", Role::kBoard, 0, "COM1", OpenError::kNone, 0, "/dev/ttyS0"},
      {"the board by its path", Role::kBoard, 0, "/dev/ttyS0", OpenError::kNone, 0, "/dev/ttyS0"},
      {"the board in small letters", Role::kBoard, 0, "com1", OpenError::kNone, 0, "/dev/ttyS0"},
      {"held by another process", Role::kBusy, 0, "COM1", OpenError::kBusy, EWOULDBLOCK,
       "/dev/ttyS0"},
      {"missing", Role::kMissing, 0, "COM1", OpenError::kMissing, ENOENT, "/dev/ttyS0"},
      {"given no role", Role::kBoard, 0, "COM2", OpenError::kMissing, ENOENT, "/dev/ttyS1"},
      {"forbidden", Role::kDenied, 0, "COM1", OpenError::kPermission, EACCES, "/dev/ttyS0"},
      {"no terminal", Role::kNotTerminal, 0, "COM1", OpenError::kNotTerminal, ENOTTY, "/dev/ttyS0"},
      {"gone at isatty", Role::kBoard, 1, "COM1", OpenError::kNoPort, EIO, "/dev/ttyS0"},
      {"gone at the lock", Role::kBoard, 2, "COM1", OpenError::kNoPort, EIO, "/dev/ttyS0"},
      {"gone at TIOCEXCL", Role::kBoard, 3, "COM1", OpenError::kNoPort, EIO, "/dev/ttyS0"},
      {"gone at the first line call", Role::kBoard, 4, "COM1", OpenError::kNone, 0, "/dev/ttyS0"},
      {"no port name", Role::kBoard, 0, "COM0", OpenError::kBadName, 0, ""},
      {"a busy board", Role::kBusy, 4, "COM1", OpenError::kBusy, EWOULDBLOCK, "/dev/ttyS0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Adapter adapter;
    PortWorld world(adapter);
    ASSERT_TRUE(world.Place("COM1", c.role, c.vanish_after));
    const tolvik::serial::OpenResult result = world.Open(c.name);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.system_error, c.system_error);
    EXPECT_EQ(result.device, c.device);
    // A failed open holds nothing, so the hold matches ok() in every case.
    EXPECT_EQ(world.Held("COM1"), result.ok()) << "held exactly while open";
    // Even a refused open hands back a port: a NullPort exactly when it failed, never when it
    // succeeded.
    ASSERT_NE(result.port, nullptr);
    EXPECT_EQ(dynamic_cast<tolvik::serial::NullPort*>(result.port.get()) != nullptr, !result.ok());
    // Every check made during an open is answered by the world itself; none reaches the adapter,
    // so calls stays empty.
    EXPECT_EQ(adapter.calls, "") << "opening makes no line call";
  }
}

// Answer gives the errno the device would set for each kind of call, 0 for success. A busy device
// fails only the lock, with EWOULDBLOCK; one that is no terminal opens and locks but fails isatty
// and line calls with ENOTTY; missing and forbidden devices fail every call alike.
TEST(PortWorld, AnswersEachCallAsItsDeviceWould) {
  const struct {
    const char* what;
    Role role;
    int open, terminal, lock, line;
  } cases[] = {
      {"the board", Role::kBoard, 0, 0, 0, 0},
      {"held by another process", Role::kBusy, 0, 0, EWOULDBLOCK, 0},
      {"missing", Role::kMissing, ENOENT, ENOENT, ENOENT, ENOENT},
      {"forbidden", Role::kDenied, EACCES, EACCES, EACCES, EACCES},
      {"no terminal", Role::kNotTerminal, 0, ENOTTY, 0, ENOTTY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Adapter adapter;
    PortWorld world(adapter);
    // Placed by path and with no vanish count, so no call in this test vanishes.
    world.Place("/dev/ttyUSB0", c.role);
    EXPECT_EQ(world.RoleOf("/dev/ttyUSB0"), c.role);
    EXPECT_EQ(world.Answer("/dev/ttyUSB0", Call::kOpen), c.open);
    EXPECT_EQ(world.Answer("/dev/ttyUSB0", Call::kTerminal), c.terminal);
    EXPECT_EQ(world.Answer("/dev/ttyUSB0", Call::kLock), c.lock);
    EXPECT_EQ(world.Answer("/dev/ttyUSB0", Call::kLine), c.line);
    // Its neighbour was given no role.
    EXPECT_EQ(world.RoleOf("/dev/ttyUSB1"), Role::kMissing);
    EXPECT_EQ(world.Answer("/dev/ttyUSB1", Call::kOpen), ENOENT);
    // vanished counts calls refused because their device vanished; none was set to vanish here.
    EXPECT_EQ(world.vanished(), 0u);
  }
}

// COM1 and /dev/ttyS0 name one device, so the second Place changes the role the first gave it, and
// both RoleOf and Open through COM1 see kBusy.
TEST(PortWorld, AStrongerRoleReplacesTheOneADeviceHad) {
  Adapter adapter;
  PortWorld world(adapter);
  world.Place("COM1", Role::kBoard);
  world.Place("/dev/ttyS0", Role::kBusy);
  EXPECT_EQ(world.RoleOf("COM1"), Role::kBusy);
  EXPECT_EQ(world.Open("COM1").error, OpenError::kBusy);
  // Place refuses a name that resolves to no device, such as COM0 or a name of another kind, and
  // returns false.
  EXPECT_FALSE(world.Place("COM0", Role::kBoard));
  EXPECT_FALSE(world.Place("LPT1", Role::kBoard));
}

TEST(PortWorld, AnOpenPortHoldsItsDeviceUntilItIsDestroyed) {
  Adapter adapter;
  PortWorld world(adapter);
  world.Place("COM1", Role::kBoard);
  world.Place("COM2", Role::kBoard);
  // The hold belongs to the device, so it shows under either of its names, and not under COM2's.
  tolvik::serial::OpenResult first = world.Open("COM1");
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(world.Held("COM1"));
  EXPECT_TRUE(world.Held("/dev/ttyS0"));
  EXPECT_FALSE(world.Held("COM2"));

  // Exclusive, as a real port: not even the same program gets it twice.
  const tolvik::serial::OpenResult again = world.Open("/dev/ttyS0");
  // The refusal is the one a kBusy role gives, error and errno alike.
  EXPECT_EQ(again.error, OpenError::kBusy);
  EXPECT_EQ(again.system_error, EWOULDBLOCK);
  EXPECT_TRUE(world.Held("COM1")) << "a refused open lets go of nothing";
  // The hold is this world's own: the device itself still takes a lock, which libsimport's
  // lock files keep between processes.
  EXPECT_EQ(world.Answer("/dev/ttyS0", Call::kLock), 0);

  // Another device of the board opens beside it, onto the same adapter.
  tolvik::serial::OpenResult second = world.Open("COM2");
  ASSERT_TRUE(second.ok());
  // Both ports pass their calls to the one adapter, so its record shows them in the order they
  // were made.
  first.port->SetBreak(true);
  second.port->SetDtr(false);
  EXPECT_EQ(first.port->ModemStatus(), tolvik::serial::kCts);
  EXPECT_EQ(adapter.calls, "B1 D0 M");

  // Destroying the first port releases COM1 alone; COM2 stays held by the second.
  first.port.reset();
  EXPECT_FALSE(world.Held("COM1"));
  EXPECT_TRUE(world.Held("COM2"));
  // The result is a temporary destroyed at the end of the statement, so its port lets go at once
  // and Held is false again.
  EXPECT_TRUE(world.Open("COM1").ok()) << "free again, and let go of at once";
  EXPECT_FALSE(world.Held("COM1"));
}

// vanish_after counts calls on the device from the open on: its three calls come first, so 4 fails
// the first SetBreak and all four calls, 5 lets SetBreak through and fails the other three, and 0
// never vanishes.
TEST(PortWorld, AVanishingDeviceFailsItsNthCallAndEveryLaterOne) {
  // An open makes three calls (isatty, the lock, TIOCEXCL); the port's line calls follow.
  const struct {
    long vanish_after;
    const char* reached;  // what the adapter saw of SetBreak, SetDtr, ModemStatus, SetBreak
    int failed;           // of those four
  } cases[] = {
      {4, "", 4},        {5, "B1", 3},         {6, "B1 D0", 2},
      {7, "B1 D0 M", 1}, {8, "B1 D0 M B0", 0}, {0, "B1 D0 M B0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vanish_after);
    Adapter adapter;
    PortWorld world(adapter);
    world.Place("COM1", Role::kBoard, c.vanish_after);
    tolvik::serial::OpenResult result = world.Open("COM1");
    ASSERT_TRUE(result.ok());
    tolvik::serial::Port& port = *result.port;
    std::vector<int> failures;
    port.SetBreak(true);
    failures.push_back(port.failure());
    port.SetDtr(false);
    failures.push_back(port.failure());
    const std::optional<uint8_t> word = port.ModemStatus();
    failures.push_back(port.failure());
    port.SetBreak(false);
    failures.push_back(port.failure());

    EXPECT_EQ(adapter.calls, c.reached);
    // ModemStatus is the third call, so it returns a word only when no more than the last call
    // fails, that is when failed is below 2.
    EXPECT_EQ(word.has_value(), c.failed < 2) << "the status word is the third call";
    std::vector<int> expected(4, 0);
    // The last c.failed entries are EIO and the rest 0; with failed 3 that is {0, EIO, EIO, EIO}.
    for (int i = 4 - c.failed; i < 4; ++i) expected[static_cast<size_t>(i)] = EIO;
    EXPECT_EQ(failures, expected);
    // Each refused call adds one to vanished, so it equals the number that failed.
    EXPECT_EQ(world.vanished(), static_cast<uint64_t>(c.failed));
    if (c.failed == 0) continue;

    // Gone for every call from then on, whoever makes it.
    EXPECT_EQ(world.Answer("/dev/ttyS0", Call::kTerminal), EIO);
    // Releasing the hold first lets the reopen reach the device instead of being refused as busy.
    result.port.reset();
    const tolvik::serial::OpenResult reopened = world.Open("COM1");
    EXPECT_EQ(reopened.error, OpenError::kNoPort);
    EXPECT_EQ(reopened.system_error, EIO);
    // The Answer above and the refused reopen add one each, hence the +2.
    EXPECT_EQ(world.vanished(), static_cast<uint64_t>(c.failed) + 2);
    // Until it is placed anew, as a converter plugged back in.
    world.Place("COM1", Role::kBoard);
    EXPECT_TRUE(world.Open("COM1").ok());
  }
}

// With vanish_after 4, ttyS0's fourth call fails whatever its kind: isatty, the lock and one line
// call pass, while the second line call and the lock after it get EIO.
TEST(PortWorld, CountsTheCallsOfADeviceWhoeverMakesThem) {
  Adapter adapter;
  PortWorld world(adapter);
  world.Place("COM1", Role::kBoard, 4);
  world.Place("COM2", Role::kBoard, 4);
  // A program's isatty, lock and TIOCEXCL, as libsimport passes them on.
  EXPECT_EQ(world.Answer("/dev/ttyS0", Call::kTerminal), 0);
  EXPECT_EQ(world.Answer("/dev/ttyS0", Call::kLock), 0);
  EXPECT_EQ(world.Answer("/dev/ttyS0", Call::kLine), 0);
  EXPECT_EQ(world.Answer("/dev/ttyS0", Call::kLine), EIO);
  EXPECT_EQ(world.Answer("/dev/ttyS0", Call::kLock), EIO);
  EXPECT_EQ(world.vanished(), 2u);
  // Each device keeps its own count; the open is no call on the device yet.
  EXPECT_EQ(world.Answer("/dev/ttyS1", Call::kOpen), 0);
  // COM2's own count of 4 is untouched by ttyS0's calls, so all three calls of its open pass and
  // nothing new vanishes.
  EXPECT_TRUE(world.Open("COM2").ok());
  EXPECT_EQ(world.vanished(), 2u);
}

TEST(PortWorld, AWorkingPortSaysWhatTheAdapterSays) {
  Adapter adapter;
  PortWorld world(adapter);
  world.Place("COM1", Role::kBoard);
  const tolvik::serial::OpenResult result = world.Open("COM1");
  ASSERT_TRUE(result.ok());
  // The port reports the adapter's failure as it stands at each call, so a change made after the
  // open shows at once.
  EXPECT_EQ(result.port->failure(), 0);
  adapter.failed_with = EPIPE;
  EXPECT_EQ(result.port->failure(), EPIPE);
}

// tried keeps every name passed to Open, in order and as written, whether the open succeeded, was
// refused as busy (COM2, still held through com2) or named nothing (COM0 and the empty string).
TEST(PortWorld, RecordsTheNamesTriedInOrder) {
  Adapter adapter;
  PortWorld world(adapter);
  world.Place("COM2", Role::kBoard);
  const tolvik::serial::OpenResult held = world.Open("com2");
  for (const char* name : {"COM1", "COM0", "", "COM2", "/dev/ttyUSB0"}) world.Open(name);
  EXPECT_EQ(world.tried(),
            (std::vector<std::string>{"com2", "COM1", "COM0", "", "COM2", "/dev/ttyUSB0"}));
}

// The opener and each open port share the world's state, so both keep working, and the hold keeps
// holding, after the PortWorld itself is destroyed.
TEST(PortWorld, ItsOpenerAndPortsOutliveIt) {
  Adapter adapter;
  tolvik::serial::Opener opener;
  tolvik::serial::OpenResult kept;
  {
    PortWorld world(adapter);
    world.Place("COM1", Role::kBoard);
    opener = world.Opener();
    kept = world.Open("COM1");
  }
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(opener("COM1").error, OpenError::kBusy) << "the port still holds it";
  kept.port->SetDtr(true);
  kept.port.reset();
  tolvik::serial::OpenResult reopened = opener("COM1");
  ASSERT_TRUE(reopened.ok());
  reopened.port->SetBreak(true);
  EXPECT_EQ(adapter.calls, "D1 B1");
  // With the opener dropped, reopened's port is the only owner left of the shared state.
  opener = nullptr;
  // The last owner of the world's state; it goes without a word to the adapter.
  reopened.port.reset();
  // Releasing that last owner makes no call on the adapter, so the record is unchanged.
  EXPECT_EQ(adapter.calls, "D1 B1");
}

}  // namespace
}  // namespace sim_test
