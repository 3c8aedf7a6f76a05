// Each command of the bus tool on the simulated board, as the chips on it answer, and the bus as
// the board's monitor saw it.
#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tolvik/bus.h"
#include "tolvik/message.h"
#include "tolvik/serial/port.h"
#include "tolvik/sim/adapter.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/slave.h"
#include "tool/check.h"
#include "tool/command.h"
#include "tool/desc.h"
#include "tool/detect.h"
#include "tool/dump.h"
#include "tool/get.h"
#include "tool/layouts.h"
#include "tool/recover.h"
#include "tool/set.h"
#include "tool/transfer.h"

namespace tool_test {
namespace {

using tolvik::Message;
using tool::Result;

// The bus on a port the test holds, opened as the program opens it: the adapter left for each
// command to test.
tolvik::Bus BusOn(tolvik::serial::Port& port) {
  return tolvik::Bus::On(std::make_unique<tolvik::serial::BorrowedPort>(port), false).value();
}

std::vector<std::string> Log(const tolvik::sim::Board& board) {
  std::vector<std::string> lines;
  for (const tolvik::wire::Transaction& t : board.monitor().transactions())
    lines.push_back(Format(t));
  return lines;
}

Result Failed(const std::string& error) {
  return {tool::kExitFailed, "", "Error: " + error + "\n"};
}

Result Printed(const std::string& out) { return {tool::kExitOk, out, ""}; }

constexpr char kCtsAlwaysOn[] =
    "CTS following DTR: CTS stays on while DTR pulls SDA low: CTS does not sense SDA, or DTR "
    "does not reach it (check the adapter's CTS and DTR wiring; CTS always on)";

constexpr char kDefaultGrid[] =
    "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
    "00:                         -- -- -- -- -- -- -- -- \n"
    "10: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
    "20: 20 -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
    "30: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
    "40: -- -- -- -- -- -- -- -- 48 -- -- -- -- -- -- -- \n"
    "50: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
    "60: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
    "70: -- -- -- -- -- -- -- --                         \n";

std::string Grid(std::vector<int> answering, tool::AddressRange range) {
  std::bitset<128> answered;
  for (const int a : answering) answered[static_cast<size_t>(a)] = true;
  return tool::DetectGrid(answered, range);
}

TEST(ToolDetect, ShowsExactlyTheChipsOnTheBoard) {
  struct Case {
    const char* name;
    tolvik::sim::BoardOptions board;
    tool::DetectRequest request;
    std::vector<int> answering;
  };
  const Case cases[] = {
      {"as it comes", {}, {}, {0x20, 0x48}},
      {"expander absent", {.expander_present = false}, {}, {0x48}},
      {"nothing there", {.expander_present = false, .converter_present = false}, {}, {}},
      {"moved", {.devices = {{"expander", 0x27}, {"converter", 0x4D}}}, {}, {0x27, 0x4D}},
      {"the A variant, by reads",
       {.devices = {{"expander", 0x38}, {"expander", 0x20}}},
       {tool::DetectProbe::kRead, tool::kRegularAddresses},
       {0x20, 0x38}},
      {"a range", {}, {tool::DetectProbe::kQuickWrite, {0x21, 0x48}}, {0x48}},
      {"every address", {}, {tool::DetectProbe::kDefault, tool::kAllAddresses}, {0x20, 0x48}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tolvik::sim::Board board(c.board);
    tolvik::Bus bus = BusOn(board.adapter());
    const Result result = tool::Detect(bus, c.request);
    EXPECT_EQ(result, Printed(Grid(c.answering, c.request.range)));
    const int probed = c.request.range.last - c.request.range.first + 1;
    EXPECT_EQ(board.monitor().transactions().size(), static_cast<size_t>(probed));
    EXPECT_EQ(board.monitor().violations(), std::vector<std::string>{});
  }
  tolvik::sim::Board board;
  tolvik::Bus bus = BusOn(board.adapter());
  EXPECT_EQ(tool::Detect(bus, {}).out, kDefaultGrid);
}

TEST(ToolDetect, ReadsWhereQuickWritesUpsetChipsAndWritesElsewhere) {
  tolvik::sim::Board board;
  tolvik::Bus bus = BusOn(board.adapter());
  int checkpoints = 0;
  tool::Detect(bus, {}, [&checkpoints] { ++checkpoints; });
  const std::vector<std::string> log = Log(board);
  ASSERT_EQ(log.size(), 112u);
  EXPECT_EQ(checkpoints, 112) << "one after each probe";
  EXPECT_EQ(log[0x20 - 0x08], "S 0x20 W A | P");
  EXPECT_EQ(log[0x2F - 0x08], "S 0x2F W N | P");
  EXPECT_EQ(log[0x30 - 0x08], "S 0x30 R N | P");
  EXPECT_EQ(log[0x37 - 0x08], "S 0x37 R N | P");
  EXPECT_EQ(log[0x38 - 0x08], "S 0x38 W N | P");
  EXPECT_EQ(log[0x48 - 0x08], "S 0x48 W A | P");
  EXPECT_EQ(log[0x50 - 0x08], "S 0x50 R N | P");
  EXPECT_EQ(log[0x5F - 0x08], "S 0x5F R N | P");
  EXPECT_EQ(log[0x60 - 0x08], "S 0x60 W N | P");

  tolvik::sim::Board read_board;
  tolvik::Bus read_bus = BusOn(read_board.adapter());
  tool::Detect(read_bus, {tool::DetectProbe::kRead, {0x20, 0x20}});
  EXPECT_EQ(Log(read_board), std::vector<std::string>{"S 0x20 R A | FF N | P"});
}

TEST(ToolGetSet, WhatIsSetIsWhatIsGot) {
  struct Step {
    bool set;  // else get
    std::vector<const char*> words;
    Result expected;
  };
  struct Case {
    const char* name;
    tolvik::sim::BoardOptions board;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"the expander's pins",
       {},
       {{true, {"0x20", "0x55"}, Printed("")}, {false, {"0x20"}, Printed("0x55\n")}}},
      {"a pin held low reads its level",
       {.pins_held_low = 0x81},
       {{true, {"0x20", "0xff"}, Printed("")}, {false, {"0x20"}, Printed("0x7e\n")}}},
      // The expander has no registers: the register byte is what its pins latch.
      {"register byte latched",
       {},
       {{false, {"0x20", "0x3c"}, Printed("0x3c\n")},
        {false, {"0x20", "0x0f", "w"}, Printed("0x0f0f\n")},
        {false, {"0x20", "0xa5", "c"}, Printed("0xa5\n")},
        {false, {"0x20"}, Printed("0xa5\n")}}},
      {"a value, a word and a block, each byte latched in turn",
       {},
       {{true, {"0x20", "0x01", "0x02"}, Printed("")},
        {false, {"0x20"}, Printed("0x02\n")},
        {true, {"0x20", "0x01", "0x1234", "w"}, Printed("")},
        {false, {"0x20"}, Printed("0x12\n")},
        {true, {"0x20", "0", "1", "2", "3", "i"}, Printed("")},
        {false, {"0x20"}, Printed("0x03\n")}}},
      {"moved",
       {.devices = {{"expander", 0x3f}}},
       {{true, {"0x3f", "0x99"}, Printed("")},
        {false, {"0x3f"}, Printed("0x99\n")},
        {false, {"0x20"}, Failed("address 0x20 not acknowledged")},
        {true, {"0x20", "0x99"}, Failed("address 0x20 not acknowledged")}}},
      // The converter's first read after power-up sends the conversion it was made with: 0x80.
      {"the converter",
       {},
       {{false, {"0x48", "0x40"}, Printed("0x80\n")},
        {true, {"0x48", "0x40", "0x7f"}, Printed("")}}},
      // Low byte first: the stale 0x80, then input 0's code, 0x20.
      {"a word from the converter", {}, {{false, {"0x48", "0x44", "w"}, Printed("0x2080\n")}}},
      {"nothing there",
       {.expander_present = false},
       {{false, {"0x20"}, Failed("address 0x20 not acknowledged")},
        {false, {"0x20", "1", "c"}, Failed("address 0x20 not acknowledged")},
        {true, {"0x20", "1", "2", "3", "i"}, Failed("address 0x20 not acknowledged")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tolvik::sim::Board board(c.board);
    tolvik::Bus bus = BusOn(board.adapter());
    for (const Step& step : c.steps) {
      const std::vector<std::string_view> words(step.words.begin(), step.words.end());
      Result result;
      if (step.set) {
        tool::SetRequest request;
        ASSERT_EQ(tool::ParseSet(words, false, request), "");
        result = tool::Set(bus, request);
      } else {
        tool::GetRequest request;
        ASSERT_EQ(tool::ParseGet(words, false, request), "");
        result = tool::Get(bus, request);
      }
      EXPECT_EQ(result, step.expected) << step.words[0] << " " << step.words.size();
    }
    EXPECT_EQ(board.monitor().violations(), std::vector<std::string>{});
  }
}

TEST(ToolGetSet, EachModeIsItsTransactionOnTheWire) {
  struct Case {
    std::vector<const char*> words;
    bool set;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {{"0x20"}, false, {"S 0x20 R A | FF N | P"}},
      {{"0x20", "0x10"}, false, {"S 0x20 W A | 10 A", "S 0x20 R A | 10 N | P"}},
      {{"0x20", "0x10", "w"}, false, {"S 0x20 W A | 10 A", "S 0x20 R A | 10 A | 10 N | P"}},
      {{"0x20", "0x10", "c"}, false, {"S 0x20 W A | 10 A | P", "S 0x20 R A | 10 N | P"}},
      {{"0x48", "0x40"}, true, {"S 0x48 W A | 40 A | P"}},
      {{"0x48", "0x40", "0x7f"}, true, {"S 0x48 W A | 40 A | 7F A | P"}},
      {{"0x48", "0x40", "0xabcd", "w"}, true, {"S 0x48 W A | 40 A | CD A | AB A | P"}},
      {{"0x48", "0x44", "1", "2", "i"}, true, {"S 0x48 W A | 44 A | 01 A | 02 A | P"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log[0]);
    tolvik::sim::Board board;
    tolvik::Bus bus = BusOn(board.adapter());
    const std::vector<std::string_view> words(c.words.begin(), c.words.end());
    if (c.set) {
      tool::SetRequest request;
      ASSERT_EQ(tool::ParseSet(words, false, request), "");
      EXPECT_EQ(tool::Set(bus, request).code, 0);
    } else {
      tool::GetRequest request;
      ASSERT_EQ(tool::ParseGet(words, false, request), "");
      EXPECT_EQ(tool::Get(bus, request).code, 0);
    }
    EXPECT_EQ(Log(board), c.log);
    EXPECT_EQ(board.monitor().violations(), std::vector<std::string>{});
  }
  tolvik::sim::Board board;
  tolvik::Bus bus = BusOn(board.adapter());
  tool::SetRequest request;
  ASSERT_EQ(
      tool::ParseSet(std::vector<std::string_view>{"0x48", "0x40", "0x1234", "w"}, false, request),
      "");
  EXPECT_EQ(tool::Set(bus, request), Printed(""));
  EXPECT_EQ(board.converter().control(), 0x40);
  EXPECT_EQ(board.converter().dac(), 0x12) << "the word's high byte, written last";
}

// What the expander latches on each register byte it is sent, with the pins held low taken
// out: the byte modes write each register before reading it.
TEST(ToolDump, ShowsTheExpandersPinsInEveryCell) {
  struct Case {
    const char* name;
    tool::DumpRequest request;
    uint8_t held;
    std::function<unsigned(unsigned reg)> cell;
    bool words;
  };
  const Case cases[] = {
      {"bytes", {0x20, tool::DumpMode::kByteData, {}}, 0, [](unsigned r) { return r; }, false},
      {"bytes, pins 0 and 6 held",
       {0x20, tool::DumpMode::kByteData, {}},
       0x41,
       [](unsigned r) { return r & 0xBE; },
       false},
      // c: the first register once, so every cell is the pins it set.
      {"consecutive",
       {0x20, tool::DumpMode::kConsecutive, {0x40, 0x7F}},
       0,
       [](unsigned) { return 0x40u; },
       false},
      // i: each block of 32 starts with its first register written.
      {"blocks",
       {0x20, tool::DumpMode::kBlock, {0x00, 0x4F}},
       0x01,
       [](unsigned r) { return (r & ~31u) & 0xFEu; },
       false},
      {"words",
       {0x20, tool::DumpMode::kWordData, {0x10, 0x2F}},
       0,
       [](unsigned r) { return r | (r << 8); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tolvik::sim::Board board({.pins_held_low = c.held});
    tolvik::Bus bus = BusOn(board.adapter());
    const Result result = tool::Dump(bus, c.request);
    tool::ByteCells bytes;
    tool::WordCells words;
    for (unsigned reg = c.request.range.first; reg <= c.request.range.last; ++reg) {
      if (c.words) {
        words[reg] = static_cast<uint16_t>(c.cell(reg));
      } else {
        bytes[reg] = static_cast<uint8_t>(c.cell(reg));
      }
    }
    EXPECT_EQ(result, Printed(c.words ? tool::WordDumpGrid(words, c.request.range)
                                      : tool::ByteDumpGrid(bytes, c.request.range)));
    EXPECT_EQ(board.monitor().violations(), std::vector<std::string>{});
  }
  tolvik::sim::Board board;
  tolvik::Bus bus = BusOn(board.adapter());
  const Result whole = tool::Dump(bus, {0x20, tool::DumpMode::kByteData, {}});
  EXPECT_TRUE(whole.out.starts_with(
      "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
      "00: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f    .???????????????\n"))
      << whole.out;
  EXPECT_NE(
      whole.out.find("\n40: 40 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f    @ABCDEFGHIJKLMNO\n"),
      std::string::npos)
      << whole.out;
  EXPECT_EQ(board.monitor().transactions().size(), 512u) << "a write and a read a register";
}

// As i2cdump has it: the byte and word modes show a chip that is not there as a grid of XX; the
// modes that begin with a transaction of their own fail at it, with the errno.
TEST(ToolDump, AChipThatIsNotThereIsAGridOfXXOrTheFirstTransactionFailed) {
  struct Case {
    tool::DumpMode mode;
    Result result;
  };
  tool::ByteCells none;
  const Case cases[] = {
      {tool::DumpMode::kByteData, {0, tool::ByteDumpGrid(none, {0x00, 0x0F}), ""}},
      {tool::DumpMode::kWordData, {0, tool::WordDumpGrid(tool::WordCells{}, {0x00, 0x0F}), ""}},
      {tool::DumpMode::kConsecutive, Failed("Write start address failed, return code -6")},
      {tool::DumpMode::kBlock, Failed("Block read failed, return code -6")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    tolvik::sim::Board board;
    tolvik::Bus bus = BusOn(board.adapter());
    EXPECT_EQ(tool::Dump(bus, {0x50, c.mode, {0x00, 0x0F}}), c.result);
  }
}

// A chip of the test's own that takes some bytes and refuses one, which no chip of the board
// does: where a transfer stops, and what the tool says of it.
class Refusing final : public tolvik::sim::Device {
 public:
  // refused: the byte of each write refused, from 1, or 0 for none; reads: whether the chip
  // answers its read address at all.
  Refusing(uint8_t address, int refused, bool reads = true)
      : address_(address), refused_(refused), reads_(reads) {}
  bool Address(uint8_t address, bool read) override {
    written_ = 0;
    return address == address_ && (reads_ || !read);
  }
  bool ByteWritten(uint8_t) override { return ++written_ != refused_; }
  uint8_t ByteToSend() override { return static_cast<uint8_t>(0xA0 + sent_++); }

 private:
  uint8_t address_;
  int refused_;
  bool reads_;
  int written_ = 0;
  int sent_ = 0;
};

struct RefusingBus {
  explicit RefusingBus(int refused, bool reads = true) : chip(0x50, refused, reads) {
    adapter.Attach(engine);
  }
  Refusing chip;
  tolvik::sim::SlaveEngine engine{chip};
  tolvik::sim::Adapter adapter;
};

TEST(ToolTransfer, ReadsWhatEachReadMessageGotAndSaysWhereABytesWentUnanswered) {
  struct Case {
    const char* desc;
    std::vector<std::string_view> args;
    Result expected;
  };
  const Case cases[] = {
      {"the converter's inputs", {"w1@0x48", "0x44", "r5"}, Printed("0x80 0x20 0x60 0x9f 0xdf\n")},
      {"two reads", {"r1@0x20", "r2"}, Printed("0xff\n0xff 0xff\n")},
      {"a write alone", {"w2@0x20", "0x00", "0x5a"}, Printed("")},
      {"the first address", {"w1@0x50", "0x00", "r1"}, Failed("address 0x50 not acknowledged")},
      {"a later address",
       {"w1@0x20", "0x00", "r1@0x51"},
       Failed("address 0x51 of message 2 not acknowledged")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desc);
    tolvik::sim::Board board;
    tolvik::Bus bus = BusOn(board.adapter());
    std::vector<Message> messages;
    ASSERT_EQ(tool::ParseTransfer(c.args, false, messages), "");
    EXPECT_EQ(tool::Transfer(bus, messages), c.expected);
    EXPECT_EQ(board.monitor().violations(), std::vector<std::string>{});
  }

  struct Refusal {
    int refused;
    std::vector<std::string_view> args;
    std::string error;
  };
  const Refusal refusals[] = {
      {3, {"w4@0x50", "1", "2", "3", "4"}, "byte 3 of message 1 not acknowledged"},
      {1, {"r2@0x50", "w1", "9"}, "byte 1 of message 2 not acknowledged"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.error);
    RefusingBus refusing(r.refused);
    tolvik::Bus bus = BusOn(refusing.adapter);
    std::vector<Message> messages;
    ASSERT_EQ(tool::ParseTransfer(r.args, false, messages), "");
    EXPECT_EQ(tool::Transfer(bus, messages), Failed(r.error));
  }
}

// A stop asked for between two bytes ends the command with CutShort once the bus is idle; a
// transfer says where it was cut and what it had read, the other commands nothing more.
TEST(ToolCommands, AStopBetweenBytesCutsTheCommandShortWithTheBusIdle) {
  struct Case {
    const char* desc;
    std::vector<std::string_view> args;
    int asks;  // the ask that says stop, counted from 1
    std::string report;
    std::vector<std::string> wire;
  };
  const Case cases[] = {
      {"in a read",
       {"r4@0x20"},
       2,
       "the transfer was stopped after byte 2 of message 1 (4 bytes), which ended there with a "
       "not-acknowledge and the STOP; the bytes read until then:\n0xff 0xff\n",
       {"S 0x20 R A | FF A | FF N | P"}},
      {"after a write's address",
       {"w2@0x20", "0x12", "0x34"},
       1,
       "the transfer was stopped after the address of message 1, which ended there with the "
       "STOP\n",
       {"S 0x20 W A | P"}},
      {"in a write",
       {"w3@0x20", "0x12", "0x34", "0x56", "r1"},
       2,
       "the transfer was stopped after byte 1 of message 1 (3 bytes), which ended there with the "
       "STOP\n",
       {"S 0x20 W A | 12 A | P"}},
      {"between messages",
       {"r1@0x20", "r2", "w1", "0x00"},
       3,
       "the transfer was stopped after message 2, before message 3, with the STOP; the bytes "
       "read until then:\n0xff\n0xff 0xff\n",
       {"S 0x20 R A | FF N", "S 0x20 R A | FF A | FF N | P"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desc);
    tolvik::sim::Board board;
    tolvik::Bus bus = BusOn(board.adapter());
    std::vector<Message> messages;
    ASSERT_EQ(tool::ParseTransfer(c.args, false, messages), "");
    int asks = 0;
    int passes = 0;
    const tool::Checkpoint checkpoint([&passes] { ++passes; },
                                      [&asks, &c] { return ++asks == c.asks; });
    try {
      tool::Transfer(bus, messages, checkpoint);
      ADD_FAILURE() << "not cut short";
    } catch (const tool::CutShort& cut) {
      EXPECT_EQ(cut.report, c.report);
    }
    EXPECT_EQ(asks, c.asks);
    EXPECT_EQ(passes, 0) << "the command went on after the cut";
    EXPECT_EQ(Log(board), c.wire);
    EXPECT_EQ(board.monitor().violations(), std::vector<std::string>{});
    EXPECT_EQ(board.monitor().state(), tolvik::wire::Monitor::State::kFindStart);
  }

  // A dump's block read, cut in its first register range: no grid, nothing to report. The
  // register byte went to the expander as a write, so its pins read 0x00.
  tolvik::sim::Board board;
  tolvik::Bus bus = BusOn(board.adapter());
  int asks = 0;
  const tool::Checkpoint checkpoint([] {}, [&asks] { return ++asks == 5; });
  tool::DumpRequest request;
  request.address = 0x20;
  request.mode = tool::DumpMode::kBlock;
  try {
    tool::Dump(bus, request, checkpoint);
    ADD_FAILURE() << "not cut short";
  } catch (const tool::CutShort& cut) {
    EXPECT_EQ(cut.report, "");
  }
  const std::vector<std::string> wire = {"S 0x20 W A | 00 A",
                                         "S 0x20 R A | 00 A | 00 A | 00 N | P"};
  EXPECT_EQ(Log(board), wire);
}

TEST(ToolTransfer, TheMonitorSeesARepeatedStartBetweenMessages) {
  tolvik::sim::Board board;
  tolvik::Bus bus = BusOn(board.adapter());
  std::vector<Message> messages;
  const std::vector<std::string_view> args = {"w1@0x48", "0x44", "r5"};
  ASSERT_EQ(tool::ParseTransfer(args, false, messages), "");
  EXPECT_EQ(tool::Transfer(bus, messages), Printed("0x80 0x20 0x60 0x9f 0xdf\n"));
  ASSERT_EQ(board.monitor().transactions().size(), 2u);
  EXPECT_FALSE(board.monitor().transactions()[0].stopped) << "ended by the repeated START";
  EXPECT_EQ(Log(board),
            (std::vector<std::string>{"S 0x48 W A | 44 A",
                                      "S 0x48 R A | 80 A | 20 A | 60 A | 9F A | DF N | P"}));
  EXPECT_EQ(board.monitor().violations(), std::vector<std::string>{});
}

constexpr char kHeldLow[] =
    "SDA reads low with the bus idle, so nothing was sent: a device holds it (try 'tolvik-i2c "
    "recover'), it lacks its pull-up or is shorted to ground, or CTS never comes on; "
    "'tolvik-i2c check' says more";

TEST(ToolCommands, NoneSendsAnythingOnABusHeldLow) {
  const tolvik::sim::BoardOptions boards[] = {{.sda_held_clocks = 2},
                                              {.sda_held_clocks = tolvik::sim::SdaHolder::kForever},
                                              {.cts = tolvik::sim::CtsWire::kAlwaysOff}};
  for (const tolvik::sim::BoardOptions& options : boards) {
    SCOPED_TRACE(options.sda_held_clocks);
    tolvik::sim::Board board(options);
    tolvik::Bus bus = BusOn(board.adapter());
    const std::vector<Message> messages = {Message::Read(0x20, 1)};
    const Result results[] = {
        tool::Detect(bus, {}),
        tool::Get(bus, {0x20, 0, tool::GetMode::kByte}),
        tool::Set(bus, {0x20, 0x10, tool::SetMode::kRegisterOnly, {}}),
        tool::Dump(bus, {0x20, tool::DumpMode::kByteData, {}}),
        tool::Transfer(bus, messages),
    };
    for (const Result& result : results) EXPECT_EQ(result, Failed(kHeldLow));
    EXPECT_EQ(board.monitor().transactions().size(), 0u);
    // The adapter's test finds SDA low and leaves it to the transaction, whose look at SDA
    // before its START finds it too.
    EXPECT_EQ(board.monitor().calls().total(), 5u * (3 + 1))
        << "code 3 and a look at SDA, and the bus's look before the transaction, each";
    if (board.sda_holder() != nullptr) {
      EXPECT_EQ(board.sda_holder()->clocks(), 0);
    }
  }
}

// The board's port with CTS that a test can break off mid-run, so that SDA reads low from then
// on as if a chip had grabbed it between two transactions; or with no modem lines at all.
class Breaking final : public tolvik::serial::Port {
 public:
  explicit Breaking(tolvik::serial::Port& port, bool has_lines = true)
      : port_(port), has_lines_(has_lines) {}
  void SetBreak(bool on) override { port_.SetBreak(on); }
  void SetDtr(bool on) override { port_.SetDtr(on); }
  std::optional<uint8_t> ModemStatus() override {
    if (!has_lines_) return std::nullopt;
    std::optional<uint8_t> word = port_.ModemStatus();
    if (word && cts_off) *word &= static_cast<uint8_t>(~tolvik::serial::kCts);
    return word;
  }
  bool cts_off = false;

 private:
  tolvik::serial::Port& port_;
  bool has_lines_;
};

// The bus reads SDA before each transaction, and a command ends at the first that finds it low:
// nothing more is sent, where every address would have seemed to answer and every byte to be
// 0x00.
TEST(ToolCommands, ABusHeldLowBetweenTransactionsEndsTheCommandThere) {
  using Run = std::function<Result(tolvik::Bus&, const tool::Checkpoint&)>;
  const struct {
    const char* name;
    Run run;
    int passes;   // the checkpoints passed before SDA reads low
    size_t seen;  // the transactions the monitor saw by then
  } cases[] = {
      {"detect",
       [](tolvik::Bus& bus, const tool::Checkpoint& c) { return tool::Detect(bus, {}, c); }, 3, 3},
      {"get c",
       [](tolvik::Bus& bus, const tool::Checkpoint& c) {
         return tool::Get(bus, {0x20, 0x10, tool::GetMode::kWriteRead}, c);
       },
       1, 1},
      {"dump b",
       [](tolvik::Bus& bus, const tool::Checkpoint& c) {
         return tool::Dump(bus, {0x20, tool::DumpMode::kByteData, {}}, c);
       },
       2, 4},
      {"dump c",
       [](tolvik::Bus& bus, const tool::Checkpoint& c) {
         return tool::Dump(bus, {0x20, tool::DumpMode::kConsecutive, {}}, c);
       },
       1, 1},
      {"dump i",
       [](tolvik::Bus& bus, const tool::Checkpoint& c) {
         return tool::Dump(bus, {0x20, tool::DumpMode::kBlock, {}}, c);
       },
       1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tolvik::sim::Board board;
    Breaking port(board.adapter());
    tolvik::Bus bus = BusOn(port);
    int passes = 0;
    uint64_t calls_then = 0;
    const tool::Checkpoint checkpoint([&] {
      if (++passes != c.passes) return;
      port.cts_off = true;
      calls_then = board.monitor().calls().total();
    });
    EXPECT_EQ(c.run(bus, checkpoint), Failed(kHeldLow));
    EXPECT_EQ(passes, c.passes + 1) << "passed after each call on the bus, the last one too";
    EXPECT_EQ(board.monitor().transactions().size(), c.seen);
    EXPECT_EQ(board.monitor().calls().total(), calls_then + 1) << "one look at SDA, no more";
    EXPECT_EQ(board.monitor().violations(), std::vector<std::string>{});
  }
}

// A port that cannot report its modem lines cannot show SDA: no command drives a transaction
// on it, where every byte would read as unanswered.
TEST(ToolCommands, APortWithoutModemLinesCarriesNoTransaction) {
  constexpr char kNoLines[] =
      "the port does not report its modem lines, so CTS cannot show SDA: the adapter needs a "
      "port (or USB converter) that has them";
  tolvik::sim::Board board;
  Breaking port(board.adapter(), /*has_lines=*/false);
  tolvik::Bus bus = BusOn(port);
  const std::vector<Message> messages = {Message::Read(0x20, 1)};
  const Result results[] = {
      tool::Detect(bus, {}),
      tool::Get(bus, {0x20, 0, tool::GetMode::kByte}),
      tool::Set(bus, {0x20, 0x10, tool::SetMode::kRegisterOnly, {}}),
      tool::Dump(bus, {0x20, tool::DumpMode::kByteData, {}}),
      tool::Transfer(bus, messages),
      tool::Recover(bus),
  };
  for (const Result& result : results) EXPECT_EQ(result, Failed(kNoLines));
  EXPECT_EQ(board.monitor().transactions().size(), 0u);
  EXPECT_TRUE(board.levels().brk && board.levels().dtr) << "both lines released";
}

// Each SMBus call's messages are counted as the transfer's are, and get c's second transaction
// counts on from its first.
TEST(ToolGetSet, SayWhichByteOfWhichMessageNoChipAcknowledged) {
  const struct {
    const char* name;
    int refused;  // the chip's refused byte of each write, 0 for none
    bool reads;   // whether it answers a read
    bool set;
    std::vector<const char*> words;
    Result expected;
  } cases[] = {
      {"a byte read", 0, false, false, {"0x50"}, Failed("address 0x50 not acknowledged")},
      {"a register read",
       0,
       false,
       false,
       {"0x50", "0x10"},
       Failed("address 0x50 of message 2 not acknowledged")},
      {"a word read",
       0,
       false,
       false,
       {"0x50", "0x10", "w"},
       Failed("address 0x50 of message 2 not acknowledged")},
      {"c, its read",
       0,
       false,
       false,
       {"0x50", "0x10", "c"},
       Failed("address 0x50 of message 2 not acknowledged")},
      {"c, its register",
       1,
       true,
       false,
       {"0x50", "0x10", "c"},
       Failed("byte 1 of message 1 not acknowledged")},
      {"a register refused",
       1,
       true,
       false,
       {"0x50", "0x10"},
       Failed("byte 1 of message 1 not acknowledged")},
      {"a register written",
       1,
       true,
       true,
       {"0x50", "0x10"},
       Failed("byte 1 of message 1 not acknowledged")},
      {"a value",
       2,
       true,
       true,
       {"0x50", "0x10", "0x20"},
       Failed("byte 2 of message 1 not acknowledged")},
      {"a word's high byte",
       3,
       true,
       true,
       {"0x50", "0x10", "0x1234", "w"},
       Failed("byte 3 of message 1 not acknowledged")},
      {"a block",
       4,
       true,
       true,
       {"0x50", "0x10", "1", "2", "3", "i"},
       Failed("byte 4 of message 1 not acknowledged")},
      {"all written", 0, false, true, {"0x50", "0x10", "1", "2", "3", "i"}, Printed("")},
      {"read back", 0, true, false, {"0x50", "0x10", "c"}, Printed("0xa0\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RefusingBus refusing(c.refused, c.reads);
    tolvik::Bus bus = BusOn(refusing.adapter);
    const std::vector<std::string_view> words(c.words.begin(), c.words.end());
    if (c.set) {
      tool::SetRequest request;
      ASSERT_EQ(tool::ParseSet(words, false, request), "");
      EXPECT_EQ(tool::Set(bus, request), c.expected);
    } else {
      tool::GetRequest request;
      ASSERT_EQ(tool::ParseGet(words, false, request), "");
      EXPECT_EQ(tool::Get(bus, request), c.expected);
    }
  }

  // A chip that takes its register but never answers a read: a grid of XX, as i2cdump shows it,
  // except for the block read, whose first failure i2cdump says with its errno.
  RefusingBus write_only(0, false);
  tolvik::Bus bus = BusOn(write_only.adapter);
  for (const tool::DumpMode mode : {tool::DumpMode::kByteData, tool::DumpMode::kConsecutive}) {
    SCOPED_TRACE(static_cast<int>(mode));
    EXPECT_EQ(tool::Dump(bus, {0x50, mode, {0x00, 0x03}}),
              Printed(tool::ByteDumpGrid(tool::ByteCells{}, {0x00, 0x03})));
  }
  EXPECT_EQ(tool::Dump(bus, {0x50, tool::DumpMode::kBlock, {0x00, 0x03}}),
            Failed("Block read failed, return code -6"));
  EXPECT_EQ(tool::Dump(bus, {0x50, tool::DumpMode::kWordData, {0x00, 0x03}}),
            Printed(tool::WordDumpGrid(tool::WordCells{}, {0x00, 0x03})));
  // A register refused: the start of a consecutive dump failed, with EIO.
  RefusingBus refusing_register(1);
  tolvik::Bus refused_bus = BusOn(refusing_register.adapter);
  EXPECT_EQ(tool::Dump(refused_bus, {0x50, tool::DumpMode::kConsecutive, {0x00, 0x03}}),
            Failed("Write start address failed, return code -5"));
}

TEST(ToolCheck, PassesOnTheBoardAsItComesAndNamesEachFault) {
  struct Case {
    const char* name;
    tolvik::sim::BoardOptions board;
    int code;
    std::vector<std::string> says;
  };
  const std::string sda_low =
      "SDA with the bus idle: low: a device holds it (try 'tolvik-i2c recover')";
  const Case cases[] = {
      {"as it comes",
       {},
       0,
       {"SDA with the bus idle: high, ok\n"
        "CTS following DTR: low while DTR pulls SDA low, high once released, ok\n"
        "DSR: off\nring: off\nDCD: off\n"}},
      {"modem lines on",
       {.dsr = true, .ring = true, .dcd = true},
       0,
       {"DSR: on\nring: on\nDCD: on\n"}},
      {"only ring on", {.ring = true}, 0, {"DSR: off\nring: on\nDCD: off\n"}},
      {"SDA held for 3 clocks",
       {.sda_held_clocks = 3},
       1,
       {sda_low, "CTS following DTR: not tested"}},
      {"SDA held for ever", {.sda_held_clocks = tolvik::sim::SdaHolder::kForever}, 1, {sda_low}},
      {"CTS always off",
       {.cts = tolvik::sim::CtsWire::kAlwaysOff},
       1,
       {sda_low, "or the CTS wire is broken (CTS always off)"}},
      {"CTS always on",
       {.cts = tolvik::sim::CtsWire::kAlwaysOn},
       1,
       {"SDA with the bus idle: high, ok\n",
        "CTS following DTR: CTS stays on while DTR pulls SDA low: CTS does not sense SDA, or DTR "
        "does not reach it (check the adapter's CTS and DTR wiring; CTS always on)\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tolvik::sim::Board board(c.board);
    tolvik::Bus bus = BusOn(board.adapter());
    const Result result = tool::Check(bus);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.err, c.code == 0 ? "" : "Error: the check found a fault\n");
    for (const std::string& text : c.says) {
      EXPECT_NE(result.out.find(text), std::string::npos) << result.out;
    }
    EXPECT_EQ(board.monitor().transactions().size(), 0u) << "no chip saw a START";
    EXPECT_EQ(board.monitor().violations(), std::vector<std::string>{});
    // A stuck device is left as it was, for recover to free.
    if (board.sda_holder() != nullptr) {
      EXPECT_EQ(board.sda_holder()->clocks(), 0);
    }
    EXPECT_TRUE(board.levels().brk && board.levels().dtr) << "both lines released at the end";
  }
  tolvik::serial::NullPort no_lines;
  tolvik::Bus no_lines_bus = BusOn(no_lines);
  const Result unreadable = tool::Check(no_lines_bus);
  EXPECT_EQ(unreadable.code, 1);
  EXPECT_NE(unreadable.out.find("SDA with the bus idle: unreadable: the port does not report its "
                                "modem lines"),
            std::string::npos)
      << unreadable.out;
}

TEST(ToolRecover, FreesSdaHeldForUpToNineClocksAndSaysWhenItCannot) {
  struct Case {
    const char* name;
    tolvik::sim::BoardOptions board;
    Result expected;
    long clocks;  // the stuck device's, after the command
  };
  const std::string stuck =
      "SDA is still low after 9 clocks: no device let go of it yet. A device that holds it "
      "longer lets go after more ('tolvik-i2c recover' again); SDA shorted to ground or without "
      "its pull-up, or a broken CTS wire (CTS always off), keep it low; 'tolvik-i2c check' says "
      "more";
  const Case cases[] = {
      {"as it comes", {}, Printed("SDA was high, nothing held the bus; sent a STOP\n"), 0},
      {"one clock",
       {.sda_held_clocks = 1},
       Printed("SDA was held low and came free after 1 clock; sent a STOP: the bus is free\n"),
       2},
      {"three clocks",
       {.sda_held_clocks = 3},
       Printed("SDA was held low and came free after 3 clocks; sent a STOP: the bus is free\n"),
       4},
      {"eight clocks",
       {.sda_held_clocks = 8},
       Printed("SDA was held low and came free after 8 clocks; sent a STOP: the bus is free\n"),
       9},
      {"nine clocks",
       {.sda_held_clocks = 9},
       Printed("SDA was held low and came free after 9 clocks; sent a STOP: the bus is free\n"),
       10},
      {"ten clocks", {.sda_held_clocks = 10}, Failed(stuck), 9},
      {"for ever", {.sda_held_clocks = tolvik::sim::SdaHolder::kForever}, Failed(stuck), 9},
      {"CTS always off", {.cts = tolvik::sim::CtsWire::kAlwaysOff}, Failed(stuck), 0},
      {"twelve clocks, of which nine now", {.sda_held_clocks = 12}, Failed(stuck), 9},
      // A held SDA that a broken CTS wire shows as high is no free bus.
      // The one clock is the test's own, made with SDA driven low.
      {"CTS always on",
       {.sda_held_clocks = tolvik::sim::SdaHolder::kForever,
        .cts = tolvik::sim::CtsWire::kAlwaysOn},
       Failed(kCtsAlwaysOn),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tolvik::sim::Board board(c.board);
    tolvik::Bus bus = BusOn(board.adapter());
    EXPECT_EQ(tool::Recover(bus), c.expected);
    if (board.sda_holder() != nullptr) {
      EXPECT_EQ(board.sda_holder()->clocks(), c.clocks);
    }
    EXPECT_TRUE(board.levels().brk && board.levels().dtr) << "both lines released at the end";
    if (c.expected.code != 0) continue;
    // Freed: the chips answer again.
    EXPECT_EQ(tool::Get(bus, {0x20, 0, tool::GetMode::kByte}), Printed("0xff\n"));
  }
  tolvik::sim::Board healthy;
  tolvik::Bus healthy_bus = BusOn(healthy.adapter());
  tool::Recover(healthy_bus);
  EXPECT_EQ(healthy.monitor().violations(), std::vector<std::string>{});
  tolvik::serial::NullPort no_lines;
  tolvik::Bus no_lines_bus = BusOn(no_lines);
  EXPECT_EQ(tool::Recover(no_lines_bus).code, 1);
}

// CTS that always reads on makes every chip look absent and every byte 0xff: each command
// finds out before its first transaction, and sends nothing.
TEST(ToolCommands, EveryCommandFailsOnACtsWireThatDoesNotFollowDtr) {
  using Run = std::function<Result(tolvik::Bus&)>;
  const struct {
    const char* name;
    Run run;
  } commands[] = {
      {"detect", [](tolvik::Bus& bus) { return tool::Detect(bus, {}); }},
      {"get",
       [](tolvik::Bus& bus) {
         return tool::Get(bus, {0x20, 0, tool::GetMode::kByte});
       }},
      {"set",
       [](tolvik::Bus& bus) {
         return tool::Set(bus, {0x20, 0x10, tool::SetMode::kByte, {0x55}});
       }},
      {"dump",
       [](tolvik::Bus& bus) {
         return tool::Dump(bus, {0x20, tool::DumpMode::kByteData, {0x00, 0x03}});
       }},
      {"transfer",
       [](tolvik::Bus& bus) {
         const std::vector<Message> messages = {Message::Read(0x48, 2)};
         return tool::Transfer(bus, messages);
       }},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.name);
    tolvik::sim::Board board({.cts = tolvik::sim::CtsWire::kAlwaysOn});
    tolvik::Bus bus = BusOn(board.adapter());
    EXPECT_EQ(command.run(bus), Failed(kCtsAlwaysOn));
    EXPECT_EQ(Log(board), std::vector<std::string>{}) << "no transaction began";
    EXPECT_TRUE(board.levels().brk && board.levels().dtr) << "both lines released at the end";
    // On a sound adapter the same test costs no transaction either.
    tolvik::sim::Board sound;
    tolvik::Bus sound_bus = BusOn(sound.adapter());
    command.run(sound_bus);
    EXPECT_EQ(sound.monitor().violations(), std::vector<std::string>{});
    EXPECT_FALSE(Log(sound).empty());
    EXPECT_TRUE(Log(sound).front().starts_with("S ")) << Log(sound).front();
  }
}

TEST(ToolCommands, UnansweredTextNamesTheMessageAndTheByteFromOne) {
  const std::vector<Message> messages = {Message::Write(0x50, {1, 2, 3}), Message::Read(0x51, 1)};
  EXPECT_EQ(tool::UnansweredText(messages, {0, 0}), "address 0x50 not acknowledged");
  EXPECT_EQ(tool::UnansweredText(messages, {1, 0}), "address 0x51 of message 2 not acknowledged");
  EXPECT_EQ(tool::UnansweredText(messages, {0, 3}), "byte 3 of message 1 not acknowledged");
}

}  // namespace
}  // namespace tool_test
