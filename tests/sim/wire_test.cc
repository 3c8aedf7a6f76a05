// The adapter's lines, and what the monitor and the trace make of the wire.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "demo/transactions.h"
#include "tests/sim/board_fixture.h"
#include "tests/support/counting_port.h"

namespace sim_test {
namespace {

using tolvik::wire::Transaction;

// The status word is the held inputs plus 0x10 (CTS) while DTR is set, and the board starts with
// DTR set. DSR gives 0x20, ring 0x40 and DCD 0x80, so all three give 0xE0, or 0xF0 with DTR set;
// clearing DTR removes only the 0x10.
TEST(Adapter, StatusWordIsCtsFromSdaPlusTheHeldInputs) {
  struct Case {
    // Default options hold no input line, hence the 0x00 case.
    tolvik::sim::BoardOptions options;
    uint8_t inputs;
  };
  const Case cases[] = {
      {{}, 0x00},
      {{.dsr = true}, 0x20},
      {{.ring = true}, 0x40},
      {{.dsr = true, .ring = true, .dcd = true}, 0xE0},
  };
  for (const Case& c : cases) {
    tolvik::sim::Board board(c.options);
    // The adapter is used directly, without a Master, so each statement below is a single port
    // call.
    tolvik::serial::Port& port = board.adapter();
    EXPECT_EQ(port.ModemStatus(), std::optional<uint8_t>(c.inputs | 0x10));
    port.SetDtr(false);
    EXPECT_EQ(port.ModemStatus(), std::optional<uint8_t>(c.inputs));
    port.SetDtr(true);
    EXPECT_EQ(port.ModemStatus(), std::optional<uint8_t>(c.inputs | 0x10));
  }
}

// Each Format line reads S, the 7-bit address with W or R and its acknowledge, each byte with A or
// N, then P for a STOP, with any warning appended in parentheses.
TEST(Monitor, DecodesTheProgramsTransactions) {
  Rig rig;
  rig.WriteDevice(0x48, 0x40, 0x7F);
  rig.Read(0x20);
  rig.WriteDevice(0x49, 0x00, 0xA5);                 // nobody there: not acknowledged
  demo::ReadDevice(rig.master, 0x48, 2, rig.slots);  // input 0 at 0.50 V: 0x20
  std::vector<std::string> lines;
  for (const Transaction& t : rig.board.monitor().transactions()) lines.push_back(Format(t));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "S 0x48 W A | 40 A | 7F A | P",
                       "S 0x20 R A | FF N | P",
                       "S 0x49 W N | A5 N | P  (warning: byte clocked after an address nobody "
                       "acknowledged)",
                       "S 0x48 R A | 80 A | 20 A | 20 A | 20 N | P",
                   }));
  // An unanswered address only warns; it keeps the protocol, so no violation is recorded.
  EXPECT_TRUE(rig.board.monitor().violations().empty());
}

TEST(Monitor, RepeatedStartEndsATransactionUnstopped) {
  Rig rig;
  std::vector<Transaction> seen;
  // The observer is told of each transaction as it ends, which lets the test see that the repeated
  // START closes the first one.
  rig.board.SetTransactionObserver([&seen](const Transaction& t) { seen.push_back(t); });
  rig.master.I2CStart();
  // 0x90 is address 0x48 with the write bit clear; 0x91 below is the same address reading.
  rig.WriteByte(0x90);
  rig.WriteByte(0x01);
  rig.RepeatedStart();
  EXPECT_EQ(seen.size(), 1u);  // told at the repeated START, not only at the STOP
  rig.WriteByte(0x91);
  rig.master.ReadByte();
  rig.master.MasterNack();
  rig.master.I2CStop();

  // The observer and the monitor's list hold the same transactions in the same order.
  EXPECT_EQ(seen, rig.board.monitor().transactions());
  ASSERT_EQ(seen.size(), 2u);
  // Ended by the repeated START, the first transaction shows no P.
  EXPECT_EQ(Format(seen[0]), "S 0x48 W A | 01 A");
  EXPECT_EQ(Format(seen[1]), "S 0x48 R A | 80 N | P");
  EXPECT_TRUE(rig.board.monitor().violations().empty());
}

// Each case runs on a fresh rig and either leaves the violation list empty or puts exactly one
// entry in it, containing the case's text.
TEST(Monitor, FlagsConditionsThatCutIntoBitsAndStrayClocks) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> sequence;
    const char* violation;  // nullptr: none
  };
  const Case cases[] = {
      {"STOP after three bits",
       [](Rig& rig) {
         rig.master.I2CStart();
         rig.WriteBits(0x40, 3);
         rig.master.I2CStop();
       },
       "STOP in the middle of a byte, after 3 of its 8 bits"},
      {"STOP after one bit",
       [](Rig& rig) {
         rig.master.I2CStart();
         rig.WriteBits(0x80, 1);
         rig.master.I2CStop();
       },
       "STOP in the middle of a byte, after 1 of its 8 bits"},
      {"START after five bits",
       [](Rig& rig) {
         rig.master.I2CStart();
         rig.WriteByte(0x40);
         rig.WriteBits(0xFF, 5);
         rig.RepeatedStart();
         rig.master.I2CStop();
       },
       "START in the middle of a byte, after 5 of its 8 bits"},
      {"START in the acknowledge of an unanswered address",
       [](Rig& rig) {
         rig.master.I2CStart();
         rig.WriteBits(0x22, 8);
         // For the acknowledge bit, code 1 drops SCL and code 3 raises it; clearing DTR then pulls
         // SDA low while SCL is high, which is a START inside that bit.
         rig.master.LineControl(1);
         rig.master.LineControl(3);
         rig.board.adapter().SetDtr(false);
         rig.master.I2CStop();
       },
       "START in an acknowledge bit"},
      {"STOP in the master's acknowledge",
       [](Rig& rig) {
         rig.master.I2CStart();
         rig.WriteByte(0x41);
         rig.master.ReadByte();
         // Code 0 holds SDA low for the master's acknowledge, code 2 raises SCL with SDA still
         // low, and setting DTR releases SDA while SCL is high: a STOP inside the acknowledge.
         rig.master.LineControl(0);
         rig.master.LineControl(2);
         rig.board.adapter().SetDtr(true);
       },
       "STOP in an acknowledge bit"},
      {"clock with no START",
       [](Rig& rig) {
         // Pulsing SCL on an idle bus clocks bits that no START opened.
         rig.master.LineControl(1);
         rig.master.LineControl(3);
         rig.master.LineControl(1);
         rig.master.LineControl(3);
       },
       "SCL clocked with no START"},
      {"STOP twice on an idle bus",
       [](Rig& rig) {
         // A STOP with no transaction open is not flagged, even twice.
         rig.master.I2CStop();
         rig.master.I2CStop();
       },
       nullptr},
      {"START and STOP with nothing between",
       [](Rig& rig) {
         rig.master.LineControl(2);
         rig.master.LineControl(3);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    c.sequence(rig);
    const std::vector<std::string>& found = rig.board.monitor().violations();
    std::string all;
    // All entries are joined only to show them if an expectation fails.
    for (const std::string& v : found) all += v + "\n";
    if (c.violation == nullptr) {
      EXPECT_TRUE(found.empty()) << all;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << all;
    EXPECT_NE(found[0].find(c.violation), std::string::npos) << found[0];
    // The entry must open with "call ", the same prefix the warnings carry before their call
    // number.
    EXPECT_EQ(found[0].rfind("call ", 0), 0u) << found[0];
  }
}

// Each warning with the transaction that causes it. A warning is said once per kind and
// transaction, in the transaction (and its --log line) as well as the monitor's list, and
// leaves the violations alone: every one of these keeps the bus protocol.
TEST(Monitor, WarnsOfTransactionsThatKeepTheProtocolButGoWrong) {
  // Each case gives the board's options, the calls to make, and the warning texts expected once
  // their "call N: " prefix is cut off.
  struct Case {
    const char* name;
    tolvik::sim::BoardOptions options;
    std::function<void(Rig&)> sequence;
    std::vector<std::string> warnings;  // in order
    // False where the warnings cannot all sit on a finished transaction: when the STOP is not
    // seen, the transaction stays open.
    bool on_last = true;                // the last transaction carries them all
  };
  const std::string auto_increment =
      "converter auto-increments with its analog output off: on the internal oscillator its "
      "conversions can go wrong";
  const std::string reserved =
      "converter control byte sets reserved bit 7 or 3: what the chip does is undefined";
  const std::string read_ended =
      "read ended after an acknowledge: the slave was sending its next byte; the last byte read "
      "takes a not-acknowledge";
  const std::string stop_not_seen =
      "STOP not seen: the master let SDA go while SCL was high, but a device held SDA low";
  const std::string empty = "START followed at once by a STOP: an empty message";
  const std::string unanswered = "byte clocked after an address nobody acknowledged";
  // A read of the expander's pins acknowledged, then the master's STOP at once.
  const auto read_acked_then_stop = [](Rig& rig) {
    rig.master.I2CStart();
    rig.WriteByte(0x41);
    rig.master.ReadByte();
    rig.master.MasterAck();
    rig.master.I2CStop();
  };
  const Case cases[] = {
      {"auto-increment read with the output off",
       {},
       [](Rig& rig) {
         // Control byte 0x04 sets auto-increment with the 0x40 output bit clear; the warning comes
         // with the read that follows, since the same write with no read gives none.
         rig.WriteDevice(0x48, 0x04, 0x00);
         demo::ReadDevice(rig.master, 0x48, 4, rig.slots);
       },
       {auto_increment}},
      {"the same from channel 3 in another mode",
       {},
       [](Rig& rig) {
         // 0x37 selects channel 3 with other mode bits, still with 0x04 set and 0x40 clear.
         rig.WriteDevice(0x48, 0x37, 0x00);
         rig.Read(0x48);
       },
       {auto_increment}},
      {"auto-increment read with the output on",
       {},
       [](Rig& rig) {
         rig.WriteDevice(0x48, 0x44, 0x00);
         demo::ReadDevice(rig.master, 0x48, 4, rig.slots);
       },
       {}},
      {"auto-increment set, then cleared before the read",
       {},
       [](Rig& rig) {
         // Clearing auto-increment before the read means the read gives no warning.
         rig.WriteDevice(0x48, 0x04, 0x00);
         rig.WriteDevice(0x48, 0x00, 0x00);
         rig.Read(0x48);
       },
       {}},
      {"auto-increment set with no read",
       {},
       [](Rig& rig) { rig.WriteDevice(0x48, 0x04, 0x00); },
       {}},
      {"reserved bit 7", {}, [](Rig& rig) { rig.WriteDevice(0x48, 0x80, 0x00); }, {reserved}},
      {"reserved bit 3", {}, [](Rig& rig) { rig.WriteDevice(0x48, 0x08, 0x00); }, {reserved}},
      {"every defined bit, none reserved",
       {},
       [](Rig& rig) { rig.WriteDevice(0x48, 0x77, 0x00); },
       {}},
      {"reserved bits in a data byte", {}, [](Rig& rig) { rig.WriteDevice(0x48, 0x40, 0x88); }, {}},
      // Pin 7 reads 1, so SDA is released when the master lets go and the STOP happens.
      {"read acknowledged to the end, STOP seen", {}, read_acked_then_stop, {read_ended}},
      // Pin 7 reads 0: the expander holds SDA low through the master's STOP.
      {"read acknowledged to the end, STOP not seen",
       {.pins_held_low = 0x80},
       read_acked_then_stop,
       {read_ended, stop_not_seen},
       false},
      {"read address only, then STOP",
       {},
       [](Rig& rig) {
         // An acknowledged read address followed at once by STOP also counts as a read ended after
         // an acknowledge.
         rig.master.I2CStart();
         rig.WriteByte(0x41);
         rig.master.I2CStop();
       },
       {read_ended}},
      {"read ended by a not-acknowledge", {}, [](Rig& rig) { rig.Read(0x20); }, {}},
      {"START and STOP with nothing between",
       {},
       [](Rig& rig) {
         // Code 2 drops SDA with SCL high and code 3 raises it again: a START and a STOP with no
         // bit between.
         rig.master.LineControl(2);
         rig.master.LineControl(3);
       },
       {empty}},
      {"START and STOP with the clock low between",
       {},
       [](Rig& rig) {
         rig.master.I2CStart();
         rig.master.I2CStop();
       },
       {empty}},
      {"write after an unanswered address",
       {},
       [](Rig& rig) { rig.WriteDevice(0x49, 0x00, 0xA5); },
       {unanswered}},
      {"read after an unanswered address", {}, [](Rig& rig) { rig.Read(0x21); }, {unanswered}},
      {"address alone, unanswered: a probe",
       {},
       [](Rig& rig) {
         // An unanswered address followed by STOP, with no byte after it, is taken as a probe and
         // not warned of.
         rig.master.I2CStart();
         rig.WriteByte(0x92);
         rig.master.I2CStop();
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.options);
    c.sequence(rig);
    const tolvik::wire::Monitor& monitor = rig.board.monitor();
    std::vector<std::string> found;
    for (const std::string& warning : monitor.warnings()) {
      // Each warning is "call N: " followed by its text; the first ": " ends the prefix, since any
      // colon in the text comes after it.
      const size_t colon = warning.find(": ");
      ASSERT_EQ(warning.rfind("call ", 0), 0u) << warning;
      ASSERT_NE(colon, std::string::npos) << warning;
      found.push_back(warning.substr(colon + 2));
    }
    EXPECT_EQ(found, c.warnings);
    // Warnings never add a violation; front() in the message is evaluated only when the
    // expectation fails, that is when the list is not empty.
    EXPECT_TRUE(monitor.violations().empty()) << monitor.violations().front();
    // When all warnings belong to the last transaction, it carries them in order and its formatted
    // line shows the first as "  (warning: ...)".
    if (c.on_last && !c.warnings.empty()) {
      ASSERT_FALSE(monitor.transactions().empty());
      EXPECT_EQ(rig.Last().warnings, c.warnings);
      std::string line = Format(rig.Last());
      EXPECT_NE(line.find("  (warning: " + c.warnings[0] + ")"), std::string::npos) << line;
    }
    // Every earlier transaction must carry no warning at all.
    for (size_t i = 0; c.on_last && i + 1 < monitor.transactions().size(); ++i) {
      EXPECT_TRUE(monitor.transactions()[i].warnings.empty()) << Format(monitor.transactions()[i]);
    }
  }
}

// The STOP that a device's low SDA swallows leaves the transaction open, so the next one
// misfires; the warnings are said at the master's STOP, the call where it went wrong.
TEST(Monitor, WarnsOfASwallowedStopAtTheCallThatTriedIt) {
  // Pin 7 held low makes the expander drive SDA low for bit 7 of each byte it sends.
  Rig rig({.pins_held_low = 0x80});
  rig.master.I2CStart();
  rig.WriteByte(0x41);
  // Only bit 7 reads low, so the byte is 0x7F.
  EXPECT_EQ(rig.master.ReadByte(), 0x7F);
  rig.master.MasterAck();
  rig.master.I2CStop();
  // The call count right after I2CStop is the number of that STOP's last call, which each warning
  // must carry.
  const uint64_t stop_call = rig.board.monitor().calls().total();
  EXPECT_FALSE(rig.SdaHigh()) << "the expander still sends its 0";
  EXPECT_TRUE(rig.board.monitor().transactions().empty()) << "no STOP: still open";
  const std::vector<std::string>& warnings = rig.board.monitor().warnings();
  // The two are the read ended after an acknowledge and the STOP not seen.
  ASSERT_EQ(warnings.size(), 2u);
  for (const std::string& warning : warnings) {
    EXPECT_EQ(warning.rfind("call " + std::to_string(stop_call) + ": ", 0), 0u) << warning;
  }
  EXPECT_TRUE(rig.board.monitor().violations().empty());
}

using testing_support::CountingPort;

// The console program's analog stages, in miniature: some of everything.
void Workload(tolvik::bus::Master& master) {
  // Buffer slots for ReadDevice; their contents are not checked here.
  std::array<uint8_t, demo::kReadBufferSlots> slots{};
  // Code 3 releases both lines, two calls by the count below.
  master.LineControl(3);
  demo::WriteDevice(master, 0x20, 0, 0x0F);
  demo::ReadDevice(master, 0x20, 1, slots);
  demo::WriteDevice(master, 0x48, 0x40, 0x7F);
  demo::ReadDevice(master, 0x48, 4, slots);
  // Codes 4 to 7 are the line tests, one call each.
  for (uint8_t code = 4; code <= 7; ++code) master.LineControl(code);
}

// CountingPort sits between the Master and the adapter and counts each call it passes on; the
// monitor, on the adapter's side, must count the same for each kind.
TEST(Monitor, CountsEveryPlatformCallByKind) {
  tolvik::sim::Board board;
  CountingPort port(board.adapter());
  tolvik::bus::Master master(port);
  Workload(master);
  EXPECT_EQ(board.monitor().calls(), port.counts());
  EXPECT_GT(port.counts().modem_status, 0u);
  // Code 3 (2), an expander write (120) and read of one (113), a converter write (175) and
  // read of four (161 + 48 x 4), and four line tests.
  EXPECT_EQ(board.monitor().calls().total(), 2u + 120 + 113 + 175 + (161 + 48 * 4) + 4);
}

// Reads the trace back: the ids of SCL and SDA from the header, then their values per step.
struct Replay {
  // Variable names in header order.
  std::vector<std::string> vars;
  // The last step read; after the close this is the number of steps.
  uint64_t steps = 0;
  // Stays true only while each step line is exactly one past the one before, starting from #1
  // after #0.
  bool steps_in_order = true;
  int starts = 0;  // SDA falling while SCL stays high
};

// Header lines map each one-character id to its name; "#0" opens the body, after which "#n" lines
// are steps and two-character lines set a level by id.
Replay ReadTrace(const std::string& text) {
  Replay replay;
  std::map<char, std::string> names;
  std::map<std::string, bool> level;
  std::istringstream in(text);
  std::string line;
  bool body = false;
  while (std::getline(in, line)) {
    // The 12-character prefix is skipped, leaving the id and the name.
    if (line.rfind("$var wire 1 ", 0) == 0) {
      std::istringstream var(line.substr(12));
      std::string id;
      std::string name;
      var >> id >> name;
      names[id.at(0)] = name;
      replay.vars.push_back(name);
    } else if (line == "#0") {
      body = true;
    } else if (body && !line.empty() && line[0] == '#') {
      const uint64_t step = std::stoull(line.substr(1));
      replay.steps_in_order = replay.steps_in_order && step == replay.steps + 1;
      replay.steps = step;
    } else if (body && line.size() == 2 && (line[0] == '0' || line[0] == '1')) {
      const std::string& name = names.at(line[1]);
      const bool high = line[0] == '1';
      // A START is SDA falling from high while SCL is high; level[] reads false for a line not yet
      // seen.
      if (name == "SDA" && replay.steps > 0 && level["SDA"] && !high && level["SCL"]) {
        ++replay.starts;
      }
      level[name] = high;
    }
  }
  return replay;
}

// Replays the trace of the workload and checks the header, one step per call in order, and the
// STARTs seen on the wire.
TEST(Trace, OneStepPerPlatformCallWithTheBusLevels) {
  tolvik::sim::Board board;
  std::ostringstream out;
  board.StartTrace(out);
  tolvik::bus::Master master(board.adapter());
  Workload(master);

  const std::string text = out.str();
  EXPECT_EQ(text.rfind("$version", 0), 0u);
  for (const char* part : {"$timescale 1 us $end", "$scope module board $end",
                           "$enddefinitions $end", "#0\n$dumpvars\n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  const Replay replay = ReadTrace(text);
  EXPECT_EQ(replay.vars,
            (std::vector<std::string>{"SCL", "SDA", "BRK", "DTR", "CTS", "DSR", "RI", "DCD"}));
  // One step per call, and the close after the last.
  EXPECT_EQ(replay.steps, board.monitor().calls().total() + 1);
  EXPECT_TRUE(replay.steps_in_order);
  // The trace ends with the close step's time line.
  EXPECT_TRUE(text.ends_with("\n#" + std::to_string(replay.steps) + "\n"));
  // Each recorded transaction must show as exactly one SDA fall with SCL high in the replayed
  // levels.
  EXPECT_EQ(replay.starts, static_cast<int>(board.monitor().transactions().size()));
}

}  // namespace
}  // namespace sim_test
