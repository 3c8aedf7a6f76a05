/*
 * Tests TI2C on fake COM ports. OpenPort searches a list of names, or tries one given name, and
 * reports the result in exactly one box through its callback. CheckPort lets go of a port that
 * failed, and the tests also cover the Status each operation leaves and the calls WriteDevice
 * makes. Opening goes through PortWorld, whose board ports all end at one recording Adapter. For
 * bus operations a port is put straight into PortHandle: ScriptedPort answers status reads from a
 * queue, and RecordingPort records the calls.
 */
#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "i2cclass/i2cWIN32.h"
#include "support/recording_port.h"
#include "tolvik/sim/ports.h"

namespace {

using i2cWIN32::TI2C;

// The board's end of every free port: writes down the calls that reach it, and fails as a port
// that stopped working does once told to.
class Adapter final : public tolvik::serial::Port {
 public:
  // Each call appends a code and a space: B for break, D for DTR, M for a status read. A test can
  // then compare the whole string, e.g. "B1 D1 ".
  void SetBreak(bool on) override { calls += on ? "B1 " : "B0 "; }
  void SetDtr(bool on) override { calls += on ? "D1 " : "D0 "; }
  std::optional<uint8_t> ModemStatus() override {
    calls += "M ";
    // Status 0 has every line low, which the bus reads as an acknowledge, like kAck below.
    return 0;
  }
  int failure() const override { return failed_with; }

  std::string calls;
  // The system error the port has failed with; 0 while it works.
  int failed_with = 0;
};

using Role = tolvik::sim::PortWorld::Role;

// COM ports as another process and the object itself see them: a free port is one the board
// hangs on, and one owner at a time holds it, as the real opener's exclusive open makes it.
struct ComPorts {
  void Place(const std::map<std::string, Role>& roles) {
    for (const auto& [name, role] : roles) world.Place(name, role);
  }

  // Declared before world, which is built with a reference to it. Members are built in declaration
  // order, so the adapter exists first.
  Adapter board;
  tolvik::sim::PortWorld world{board};
};

struct Box {
  std::string caption;
  std::string text;
  bool connected_while_shown;
};

class OpenPortTest : public ::testing::Test {
 protected:
  // Built on first use, so a test can place ports first and can destroy the object by resetting
  // bus_. The callback reads bus_->Connected, and bus_ is already assigned when any later OpenPort
  // shows a box.
  TI2C& Bus() {
    if (!bus_) {
      bus_ = std::make_unique<TI2C>(
          ports.world.Opener(), [this](std::string_view caption, std::string_view text) {
            boxes.push_back({std::string(caption), std::string(text), bus_->Connected});
          });
    }
    return *bus_;
  }

  ComPorts ports;
  std::vector<Box> boxes;
  std::unique_ptr<TI2C> bus_;
};

using Names = std::vector<std::string>;

// With an empty name or "COM0", OpenPort tries COM1 to COM4 in order and stops at the first that
// opens. A busy COM1 moves it on to COM2, and COM5 is never reached. Any other name, "com0"
// included, is tried alone.
TEST(OpenPort, TriesTheNamesOfTheSearchOrTheGivenNameAlone) {
  const struct {
    const char* name;
    std::map<std::string, Role> ports;
    Names tried;
    const char* box_caption;
    const char* box_text;
  } cases[] = {
      {"", {}, {"COM1", "COM2", "COM3", "COM4"}, "foutmelding", "Geen vrije compoort gevonden.."},
      {"COM0",
       {},
       {"COM1", "COM2", "COM3", "COM4"},
       "foutmelding",
       "Geen vrije compoort gevonden.."},
      {"",
       {{"COM5", Role::kBoard}},
       {"COM1", "COM2", "COM3", "COM4"},
       "foutmelding",
       "Geen vrije compoort gevonden.."},
      {"",
       {{"COM1", Role::kBoard}, {"COM2", Role::kBoard}},
       {"COM1"},
       "KLAAR VOOR I2C communicatie:",
       "COM1"},
      {"",
       {{"COM1", Role::kBusy}, {"COM2", Role::kBoard}},
       {"COM1", "COM2"},
       "KLAAR VOOR I2C communicatie:",
       "COM2"},
      {"COM0",
       {{"COM4", Role::kBoard}},
       {"COM1", "COM2", "COM3", "COM4"},
       "KLAAR VOOR I2C communicatie:",
       "COM4"},
      {"COM7", {{"COM1", Role::kBoard}}, {"COM7"}, "foutmelding", "Geen vrije compoort gevonden.."},
      {"COM7", {{"COM7", Role::kBoard}}, {"COM7"}, "KLAAR VOOR I2C communicatie:", "COM7"},
      {"com0", {{"COM1", Role::kBoard}}, {"com0"}, "foutmelding", "Geen vrije compoort gevonden.."},
      {"COM2",
       {{"COM1", Role::kBoard}, {"COM2", Role::kBusy}},
       {"COM2"},
       "foutmelding",
       "Geen vrije compoort gevonden.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("name \"") + c.name + "\", " + c.box_text);
    ComPorts ports;
    ports.Place(c.ports);
    std::vector<Box> boxes;
    TI2C bus(ports.world.Opener(), [&](std::string_view caption, std::string_view text) {
      boxes.push_back({std::string(caption), std::string(text), false});
    });
    bus.OpenPort(c.name);
    EXPECT_EQ(ports.world.tried(), c.tried);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, c.box_caption);
    EXPECT_EQ(boxes[0].text, c.box_text);
    // Success is read from the box and then checked against the object. A success leaves it
    // connected with Status cleared. A failure leaves it unconnected, with Status set and a
    // NullPort held.
    const bool opened = boxes[0].caption == i2cWIN32::kKlaar;
    EXPECT_EQ(bus.Connected, opened);
    EXPECT_EQ(bus.Status, opened ? nullptr : i2cWIN32::kGeenVrijeCompoort);
    EXPECT_EQ(dynamic_cast<tolvik::serial::NullPort*>(bus.PortHandle.get()) != nullptr, !opened);
  }
}

// A search list passed in replaces COM1 to COM4 and is walked in its own order. Both the empty
// name and "COM0" start the walk. Denied and non-terminal ports fail like busy ones, and an empty
// list tries nothing. The box spells the port as the list does, so "com2" shows "com2".
TEST(OpenPort, SearchesTheNamesItIsGivenInTheirOrder) {
  const char* const kKlaar = i2cWIN32::kKlaar;
  const char* const kFout = i2cWIN32::kFoutmelding;
  const char* const kGeen = i2cWIN32::kGeenVrijeCompoort;
  const struct {
    Names search;
    const char* name;
    std::map<std::string, Role> ports;
    Names tried;
    const char* box_caption;
    const char* box_text;
  } cases[] = {
      {{"/dev/ttyUSB0"},
       "",
       {{"/dev/ttyUSB0", Role::kBoard}},
       {"/dev/ttyUSB0"},
       kKlaar,
       "/dev/ttyUSB0"},
      // Not COM1 to COM4 any more: the board on COM1 is not looked for.
      {{"/dev/ttyUSB0"}, "", {{"COM1", Role::kBoard}}, {"/dev/ttyUSB0"}, kFout, kGeen},
      {{"/dev/ttyUSB1", "/dev/ttyUSB0", "COM1"},
       "",
       {{"/dev/ttyUSB0", Role::kBoard}, {"COM1", Role::kBoard}},
       {"/dev/ttyUSB1", "/dev/ttyUSB0"},
       kKlaar,
       "/dev/ttyUSB0"},
      {{"COM3", "COM1"},
       "COM0",
       {{"COM3", Role::kBusy}, {"COM1", Role::kBoard}},
       {"COM3", "COM1"},
       kKlaar,
       "COM1"},
      {{"com2"}, "", {{"COM2", Role::kBoard}}, {"com2"}, kKlaar, "com2"},
      {{"/dev/ttyACM0", "/dev/ttyUSB0"},
       "",
       {{"/dev/ttyACM0", Role::kDenied}, {"/dev/ttyUSB0", Role::kNotTerminal}},
       {"/dev/ttyACM0", "/dev/ttyUSB0"},
       kFout,
       kGeen},
      {{}, "", {{"COM1", Role::kBoard}}, {}, kFout, kGeen},
      // A name of its own is tried alone, whatever the search holds.
      {{"/dev/ttyUSB0"},
       "COM1",
       {{"COM1", Role::kBoard}, {"/dev/ttyUSB0", Role::kBoard}},
       {"COM1"},
       kKlaar,
       "COM1"},
  };
  for (const auto& c : cases) {
    std::string what = std::string("name \"") + c.name + "\", search";
    for (const std::string& port : c.search) what += " " + port;
    SCOPED_TRACE(what);
    ComPorts ports;
    ports.Place(c.ports);
    std::vector<Box> boxes;
    TI2C bus(
        ports.world.Opener(),
        [&](std::string_view caption, std::string_view text) {
          boxes.push_back({std::string(caption), std::string(text), false});
        },
        c.search);
    bus.OpenPort(c.name);
    EXPECT_EQ(ports.world.tried(), c.tried);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, c.box_caption);
    EXPECT_EQ(boxes[0].text, c.box_text);
    const bool opened = boxes[0].caption == i2cWIN32::kKlaar;
    EXPECT_EQ(bus.Connected, opened);
    if (opened) {
      EXPECT_TRUE(ports.world.Held(c.box_text)) << "the port the box names is the one held";
    }
  }
}

// The box is shown while Connected is false and before any call reaches the board. Only afterwards
// does the object set break and DTR on and become connected.
TEST_F(OpenPortTest, ShowsTheBoxBeforeConnectedAndIdlesTheBusAfterIt) {
  ports.Place({{"COM1", Role::kBoard}});
  TI2C bus(ports.world.Opener(), [&](std::string_view, std::string_view) {
    boxes.push_back({"", "", bus.Connected});
    EXPECT_EQ(ports.board.calls, "");
  });
  bus.OpenPort("");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(boxes[0].connected_while_shown);
  EXPECT_TRUE(bus.Connected);
  EXPECT_EQ(ports.board.calls, "B1 D1 ");
}

TEST_F(OpenPortTest, ANewObjectHoldsNoPort) {
  const TI2C& bus = Bus();
  EXPECT_NE(dynamic_cast<tolvik::serial::NullPort*>(bus.PortHandle.get()), nullptr);
  EXPECT_FALSE(bus.Connected);
  EXPECT_EQ(bus.Status, nullptr);
  EXPECT_TRUE(ports.world.tried().empty());
}

// Ports are exclusive, so the second open of COM1 succeeds only because the object first lets go
// of its own port.
TEST_F(OpenPortTest, OpeningAgainReleasesTheObjectsOwnPortFirst) {
  ports.Place({{"COM1", Role::kBoard}});
  Bus().OpenPort("COM1");
  Bus().OpenPort("COM1");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].caption, i2cWIN32::kKlaar);
  EXPECT_TRUE(Bus().Connected);
  EXPECT_TRUE(ports.world.Held("COM1"));

  // A failed open leaves nothing held either, and nothing connected.
  Bus().OpenPort("COM2");
  EXPECT_FALSE(ports.world.Held("COM1"));
  EXPECT_FALSE(Bus().Connected);
}

TEST_F(OpenPortTest, DestroyingTheObjectReleasesItsPort) {
  ports.Place({{"COM1", Role::kBoard}});
  Bus().OpenPort("");
  EXPECT_TRUE(ports.world.Held("COM1"));
  bus_.reset();
  EXPECT_FALSE(ports.world.Held("COM1"));
}

// COM1 is busy, so the search opens COM2 (device /dev/ttyS1). Once the adapter reports EIO,
// CheckPort returns false and shows one box with the port, its device and the system's error text.
// It then disconnects, frees the port and swaps in a NullPort.
TEST_F(OpenPortTest, APortThatStoppedWorkingIsSaidInABoxAndLetGo) {
  ports.Place({{"COM1", Role::kBusy}, {"COM2", Role::kBoard}});
  Bus().OpenPort("");
  EXPECT_TRUE(Bus().CheckPort()) << "a working port";
  ASSERT_EQ(boxes.size(), 1u);

  ports.board.failed_with = EIO;
  EXPECT_FALSE(Bus().CheckPort());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].caption, i2cWIN32::kFoutmelding);
  EXPECT_EQ(boxes[1].text, "COM2 (/dev/ttyS1) werkt niet meer: Input/output error");
  EXPECT_FALSE(Bus().Connected);
  EXPECT_FALSE(ports.world.Held("COM2"));
  EXPECT_NE(dynamic_cast<tolvik::serial::NullPort*>(Bus().PortHandle.get()), nullptr);
  // Said once: the null port in its place has nothing more to say.
  EXPECT_TRUE(Bus().CheckPort());
  EXPECT_EQ(boxes.size(), 2u);

  // The next open searches again and finds the port back.
  ports.board.failed_with = 0;
  Bus().OpenPort("");
  EXPECT_TRUE(Bus().Connected);
  EXPECT_EQ(boxes.back().text, "COM2");
}

// A port whose status word answers each read from a script, so that any byte can be
// acknowledged or not: word 0 is SDA low (acknowledge), 0x10 is SDA high.
class ScriptedPort final : public tolvik::serial::Port {
 public:
  void SetBreak(bool) override {}
  void SetDtr(bool) override {}
  // Each read takes the next scripted word. An empty script answers nullopt, like a port without
  // status.
  std::optional<uint8_t> ModemStatus() override {
    if (words.empty()) return std::nullopt;
    const std::optional<uint8_t> word = words.front();
    words.pop_front();
    return word;
  }
  std::deque<std::optional<uint8_t>> words;
};

constexpr uint8_t kAck = 0x00;
// Only the CTS bit set, the word the script uses for SDA high.
constexpr uint8_t kNack = tolvik::serial::kCts;

// An object on a scripted port, with a status it did not have in a new object.
struct OnScriptedPort {
  // The port and Status are set by hand, since this opener fails every name.
  explicit OnScriptedPort(std::deque<std::optional<uint8_t>> words, const char* status) {
    auto port = std::make_unique<ScriptedPort>();
    port->words = std::move(words);
    bus.PortHandle = std::move(port);
    bus.Status = status;
  }
  TI2C bus{[](std::string_view) {
             return tolvik::serial::Failed(tolvik::serial::OpenError::kMissing, "");
           },
           [](std::string_view, std::string_view) {}};
};

// Each case starts from a chosen Status. Any unacknowledged byte of WriteDevice sets
// kIcAntwoordtNiet, even when later bytes are taken, and a missing word counts as unacknowledged.
// LineControl 4 to 7 set the found line's text or clear Status when the line is off, and 6 and 7
// both read DCD. Code 8 clears Status; codes 0 and 3, I2CStart, I2CStop and Pause leave it alone.
TEST(Status, IsWhatTheLastOperationLeaves) {
  const char* const kIc = i2cWIN32::kIcAntwoordtNiet;
  const char* const kDsr = i2cWIN32::kDsrAan;
  const struct {
    const char* what;
    std::function<void(TI2C&)> run;
    std::deque<std::optional<uint8_t>> words;
    const char* before;
    const char* after;
  } cases[] = {
      {"WriteByte acknowledged", [](TI2C& b) { b.WriteByte(0x55); }, {kAck}, kIc, nullptr},
      {"WriteByte unanswered", [](TI2C& b) { b.WriteByte(0x55); }, {kNack}, nullptr, kIc},
      {"WriteByte on a port without status", [](TI2C& b) { b.WriteByte(0x55); }, {}, nullptr, kIc},
      {"WriteDevice both acknowledged",
       [](TI2C& b) { b.WriteDevice(0x20, 0, 0xFF); },
       {kAck, kAck},
       kIc,
       nullptr},
      {"WriteDevice data unanswered",
       [](TI2C& b) { b.WriteDevice(0x20, 0, 0xFF); },
       {kAck, kNack},
       nullptr,
       kIc},
      {"WriteDevice address unanswered, data taken",
       [](TI2C& b) { b.WriteDevice(0x20, 0, 0xFF); },
       {kNack, kAck},
       nullptr,
       kIc},
      {"WriteDevice control unanswered",
       [](TI2C& b) { b.WriteDevice(0x48, 0x40, 0x80); },
       {kAck, kNack, kAck},
       nullptr,
       kIc},
      {"WriteDevice to the converter acknowledged",
       [](TI2C& b) { b.WriteDevice(0x48, 0x40, 0x80); },
       {kAck, kAck, kAck},
       kIc,
       nullptr},
      {"WriteDevice without a port",
       [](TI2C& b) { b.WriteDevice(0x20, 0, 0xFF); },
       {},
       nullptr,
       kIc},
      {"code 4, CTS on",
       [](TI2C& b) { EXPECT_TRUE(b.LineControl(4)); },
       {tolvik::serial::kCts},
       kIc,
       i2cWIN32::kCtsAan},
      {"code 4, CTS off",
       [](TI2C& b) { EXPECT_FALSE(b.LineControl(4)); },
       {tolvik::serial::kDsr},
       kIc,
       nullptr},
      {"code 5, DSR on",
       [](TI2C& b) { EXPECT_TRUE(b.LineControl(5)); },
       {tolvik::serial::kDsr},
       kIc,
       kDsr},
      {"code 5, DSR off",
       [](TI2C& b) { EXPECT_FALSE(b.LineControl(5)); },
       {tolvik::serial::kCts},
       kDsr,
       nullptr},
      {"code 6, RLSD on",
       [](TI2C& b) { EXPECT_TRUE(b.LineControl(6)); },
       {tolvik::serial::kDcd},
       kIc,
       i2cWIN32::kRlsAan},
      {"code 7, DCD on",
       [](TI2C& b) { EXPECT_TRUE(b.LineControl(7)); },
       {tolvik::serial::kDcd},
       kIc,
       i2cWIN32::kDcdAan},
      {"code 7, DCD off",
       [](TI2C& b) { EXPECT_FALSE(b.LineControl(7)); },
       {tolvik::serial::kRing},
       kIc,
       nullptr},
      {"code 6 without status", [](TI2C& b) { EXPECT_FALSE(b.LineControl(6)); }, {}, kIc, nullptr},
      {"an unknown code", [](TI2C& b) { b.LineControl(8); }, {tolvik::serial::kDsr}, kIc, nullptr},
      {"code 0", [](TI2C& b) { b.LineControl(0); }, {}, kDsr, kDsr},
      {"code 3", [](TI2C& b) { b.LineControl(3); }, {}, kIc, kIc},
      {"I2CStart", [](TI2C& b) { b.I2CStart(); }, {}, kIc, kIc},
      {"I2CStop", [](TI2C& b) { b.I2CStop(); }, {}, kDsr, kDsr},
      {"Pause", [](TI2C&) { TI2C::Pause(3); }, {}, kIc, kIc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OnScriptedPort o(c.words, c.before);
    c.run(o.bus);
    // The very text, not a copy of it.
    EXPECT_EQ(o.bus.Status, c.after);
  }
}

// Only COM3 opens, and the default search reaches it third.
TEST(Status, AfterOpenPortIsEmptyOnlyWhenAPortOpened) {
  auto opener = [](std::string_view name) {
    return name == "COM3"
               ? tolvik::serial::Opened(std::make_unique<tolvik::serial::NullPort>(), "/dev/ttyS2")
               : tolvik::serial::Failed(tolvik::serial::OpenError::kMissing, "/dev/x");
  };
  TI2C bus(opener, [](std::string_view, std::string_view) {});
  bus.Status = i2cWIN32::kIcAntwoordtNiet;
  bus.OpenPort("");
  EXPECT_EQ(bus.Status, nullptr);
  bus.Status = i2cWIN32::kDsrAan;
  bus.OpenPort("COM9");
  EXPECT_EQ(bus.Status, i2cWIN32::kGeenVrijeCompoort);
}

// Maps codes to recorded calls: 0 "B0 D0", 1 "B0 D1", 2 "D0 B1", 3 "B1 D1", 4 a status read. Code
// 2 puts D first, so call order is checked too: Codes({2, 0}) is "D0 B1 B0 D0".
std::string Codes(std::initializer_list<int> codes) {
  static const char* const kCode[] = {"B0 D0", "B0 D1", "D0 B1", "B1 D1", "M"};
  std::string calls;
  for (const int code : codes) {
    if (!calls.empty()) calls += ' ';
    calls += kCode[code];
  }
  return calls;
}

// Highest bit first, each bit d gives codes d, d + 2, d, which hold D at the bit while B goes 0,
// 1, 0. The byte ends with codes 1, 3, 4, 1: D high, B raised, the acknowledge read, then B
// lowered.
std::string ByteCodes(uint8_t value) {
  std::string calls;
  for (int bit = 7; bit >= 0; --bit) {
    const int d = (value >> bit) & 1;
    calls += Codes({d, d + 2, d}) + ' ';
  }
  return calls + Codes({1, 3, 4, 1});
}

// The address goes out shifted left by one: 0x20 becomes 0x40 and 0x48 becomes 0x90. The control
// byte is sent for 0x48 but not for 0x49, which sends only 0x92 and the data.
TEST(WriteDevice, RunsTheSharedSequenceOnTheObjectsOwnPort) {
  const struct {
    uint8_t address, control, data;
    std::vector<uint8_t> wire;
  } cases[] = {
      {0x20, 0x00, 0xFF, {0x40, 0xFF}},
      {0x48, 0x44, 0x80, {0x90, 0x44, 0x80}},
      {0x49, 0x44, 0x80, {0x92, 0x80}},
  };
  for (const auto& c : cases) {
    auto port = std::make_unique<testing_support::RecordingPort>();
    // The reference is kept before the port moves into the object, so the record stays readable
    // afterwards.
    testing_support::RecordingPort& record = *port;
    TI2C bus(
        [](std::string_view) {
          return tolvik::serial::Failed(tolvik::serial::OpenError::kMissing, "");
        },
        [](std::string_view, std::string_view) {});
    bus.PortHandle = std::move(port);
    bus.WriteDevice(c.address, c.control, c.data);
    std::string expected = Codes({2, 0});
    for (const uint8_t byte : c.wire) expected += ' ' + ByteCodes(byte);
    expected += ' ' + Codes({0, 2, 3});
    EXPECT_EQ(record.calls, expected) << int{c.address};
  }
}

}  // namespace
