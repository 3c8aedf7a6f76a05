// Each command of the bus tool on the simulated board, from its words to what it says and what
// went over the wire, as the board's monitor saw it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tests/tool/lines.h"
#include "tolvik/bus.h"
#include "tolvik/serial/port.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/eeprom.h"
#include "tool/check.h"
#include "tool/command.h"
#include "tool/link.h"

namespace tool_test {
namespace {

// The bus on a port the test holds, opened as the program opens it: the adapter left for the
// link to test.
tolvik::Bus BusOn(tolvik::serial::Port& port) {
  return tolvik::Bus::On(std::make_unique<tolvik::serial::BorrowedPort>(port), false).value();
}

std::vector<std::string> Log(const tolvik::sim::Board& board) {
  std::vector<std::string> lines;
  for (const tolvik::wire::Transaction& t : board.monitor().transactions())
    lines.push_back(Format(t));
  return lines;
}

struct Ran {
  int code = 0;
  std::string out;
  std::string err;  // the questions among it
};

// line: the command's name and its words, as typed ("get -y COM1 0x48 0x44"); answer: what
// standard input holds for a question.
Ran RunOn(tolvik::serial::Port& port, const std::vector<std::string>& line,
          const std::string& answer = "", const tool::Checkpoint& checkpoint = {}) {
  const std::span<const std::string> words(line.begin() + 1, line.end());
  tool::ReadCommand read = RowOf(line.front()).read(words);
  if (auto* settled = std::get_if<tool::Settled>(&read)) return {settled->code, "", settled->err};
  const auto& command = std::get<std::unique_ptr<tool::Command>>(read);
  Ran ran;
  tolvik::Bus bus = BusOn(port);
  tool::BusLink link(bus, checkpoint.stop_asked());
  tool::Session session{link,
                        "/dev/ttyS0",
                        [&ran](std::string_view text) { ran.out += text; },
                        [&ran](std::string_view text) { ran.err += text; },
                        [&ran, &answer](std::string_view question) {
                          ran.err += question;
                          return answer;
                        },
                        checkpoint};
  ran.err += command->Notice();
  try {
    ran.code = command->Run(session);
  } catch (const tool::AdapterFault& fault) {
    ran.code = -1;
    ran.err += fault.text;
  }
  return ran;
}

// The board the cases run on: the expander and converter as the board comes, or the memory
// and the sensor the Linux I2C tools are most often pointed at.
tolvik::sim::BoardOptions Memories() {
  return {.devices = {{"24c02", 0x50}, {"lm75", 0x49}, {"expander", 0x20}}};
}

// Every mode is its SMBus call on the wire, and prints what that call read as the Linux I2C
// tools print it.
TEST(ToolCommands, EachModeIsItsTransactionOnTheWire) {
  struct Case {
    const char* line;
    std::string out;
    std::vector<std::string> wire;
  };
  const Case cases[] = {
      {"get -y COM1 0x20", "0xff\n", {"S 0x20 R A | FF N | P"}},
      {"get -y COM1 0x49 0", "0x19\n", {"S 0x49 W A | 00 A", "S 0x49 R A | 19 N | P"}},
      {"get -y COM1 0x49 0 w", "0x0019\n", {"S 0x49 W A | 00 A", "S 0x49 R A | 19 A | 00 N | P"}},
      // c: the register in a transaction of its own, then a byte read.
      {"get -y COM1 0x50 0x10 c", "0xff\n", {"S 0x50 W A | 10 A | P", "S 0x50 R A | FF N | P"}},
      {"get -y COM1 0x50 0x10 i 3",
       "0xff 0xff 0xff\n",
       {"S 0x50 W A | 10 A", "S 0x50 R A | FF A | FF A | FF N | P"}},
      // The expander has no registers: the register byte drives its pins, which read back.
      {"get -y -a COM1 0x20 0x00 b", "0x00\n", {"S 0x20 W A | 00 A", "S 0x20 R A | 00 N | P"}},
      // The sensor's temperature, 25 degrees, in its block of 25 bytes as an SMBus block.
      {"get -y COM1 0x49 0 s",
       "0x00 0x19 0x00 0x19 0x00 0x19 0x00 0x19 0x00 0x19 0x00 0x19 0x00 0x19 0x00 0x19 0x00 "
       "0x19 0x00 0x19 0x00 0x19 0x00 0x19 0x00\n",
       {"S 0x49 W A | 00 A",
        "S 0x49 R A | 19 A | 00 A | 19 A | 00 A | 19 A | 00 A | 19 A | 00 "
        "A | 19 A | 00 A | 19 A | 00 A | 19 A | 00 A | 19 A | 00 A | 19 A | "
        "00 A | 19 A | 00 A | 19 A | 00 A | 19 A | 00 A | 19 A | 00 N | P"}},
      {"set -y COM1 0x20 0x55", "", {"S 0x20 W A | 55 A | P"}},
      {"set -y COM1 0x50 0x10 0x41", "", {"S 0x50 W A | 10 A | 41 A | P"}},
      {"set -y COM1 0x49 2 0x1234 w", "", {"S 0x49 W A | 02 A | 34 A | 12 A | P"}},
      {"set -y COM1 0x50 0x10 1 2 3 i", "", {"S 0x50 W A | 10 A | 01 A | 02 A | 03 A | P"}},
      {"set -y COM1 0x49 2 1 2 s", "", {"S 0x49 W A | 02 A | 02 A | 01 A | 02 A | P"}},
      // PEC: CRC-8 of 0x92 0x02 0x55.
      {"set -y COM1 0x49 2 0x55 bp", "", {"S 0x49 W A | 02 A | 55 A | F9 A | P"}},
      // The mask keeps the erased byte's high nibble; the old value is read without PEC.
      {"set -y -m 0x0f COM1 0x50 0x10 0x42",
       "",
       {"S 0x50 W A | 10 A", "S 0x50 R A | FF N | P", "S 0x50 W A | 10 A | F2 A | P"}},
      {"set -y -r COM1 0x49 0x01 0x02",
       "Value 0x02 written, readback matched\n",
       {"S 0x49 W A | 01 A | 02 A | P", "S 0x49 W A | 01 A", "S 0x49 R A | 02 N | P"}},
      {"set -y -r COM1 0x20 0x10 0x5a b",
       "Warning - data mismatch - wrote 0x5a, read back 0x10\n",
       {"S 0x20 W A | 10 A | 5A A | P", "S 0x20 W A | 10 A", "S 0x20 R A | 10 N | P"}},
      {"transfer -y COM1 w1@0x50 0x10 r2",
       "0xff 0xff\n",
       {"S 0x50 W A | 10 A", "S 0x50 R A | FF A | FF N | P"}},
      // r?: the first byte read says how many follow.
      {"transfer -y -v COM1 w1@0x20 0x03 r?",
       "msg 0: addr 0x20, write, len 1, buf 0x03\n"
       "msg 1: addr 0x20, read, len 4, buf 0x03 0x03 0x03 0x03\n",
       {"S 0x20 W A | 03 A", "S 0x20 R A | 03 A | 03 A | 03 A | 03 N | P"}},
      {"dump -y -r 0x10-0x12 COM1 0x50 c",
       "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
       "10: ff ff ff                                           ...             \n",
       {"S 0x50 W A | 10 A | P", "S 0x50 R A | FF N | P", "S 0x50 R A | FF N | P",
        "S 0x50 R A | FF N | P"}},
      {"dump -y -r 0x00-0x03 COM1 0x49 W",
       "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
       "00: 19 00 4b 00                                        ?.K.            \n",
       {"S 0x49 W A | 00 A", "S 0x49 R A | 19 A | 00 N | P", "S 0x49 W A | 02 A",
        "S 0x49 R A | 4B A | 00 N | P"}},
      {"detect -y -r COM1 0x48 0x4a",
       "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
       "00:                                                 \n"
       "10:                                                 \n"
       "20:                                                 \n"
       "30:                                                 \n"
       "40:                         -- 49 --                \n"
       "50:                                                 \n"
       "60:                                                 \n"
       "70:                                                 \n",
       {"S 0x48 R N | P", "S 0x48 R N | P", "S 0x48 R N | P", "S 0x48 R N | P",
        "S 0x49 R A | 19 N | P", "S 0x4A R N | P", "S 0x4A R N | P", "S 0x4A R N | P",
        "S 0x4A R N | P"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    tolvik::sim::Board board(Memories());
    const Ran ran = RunOn(board.adapter(), Words(c.line));
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(Log(board), c.wire);
    EXPECT_EQ(board.monitor().violations(), std::vector<std::string>{});
  }
}

// What is set is what is got, across modes and chips.
TEST(ToolCommands, WhatIsSetIsWhatIsGot) {
  tolvik::sim::Board board(Memories());
  const auto run = [&board](const std::string& line) {
    const Ran ran = RunOn(board.adapter(), Words(line));
    EXPECT_EQ(ran.code, 0) << line << ": " << ran.err;
    // The EEPROM's write cycle, which the board counts in platform calls.
    for (int64_t i = 0; i <= tolvik::sim::kWriteCycleSteps; ++i) board.adapter().ModemStatus();
    return ran.out;
  };
  run("set -y COM1 0x50 0x20 0x12 0x34 0x56 i");
  EXPECT_EQ(run("get -y COM1 0x50 0x20 i 3"), "0x12 0x34 0x56\n");
  EXPECT_EQ(run("get -y COM1 0x50 0x21 w"), "0x5634\n");
  run("set -y COM1 0x50 0x21 0xbeef w");
  EXPECT_EQ(run("transfer -y COM1 w1@0x50 0x20 r3"), "0x12 0xef 0xbe\n");
  run("transfer -y COM1 w5@0x50 0x30 0x41+");
  EXPECT_EQ(run("dump -y -r 0x30-0x33 COM1 0x50 i"),
            "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
            "30: 41 42 43 44                                        ABCD            \n");
}

// A chip that is not there, or a byte it refuses: each command says it as the Linux I2C tools
// say it, with their exit codes.
TEST(ToolCommands, AChipThatIsNotThereFailsAsTheLinuxToolsSayIt) {
  struct Case {
    const char* line;
    int code;
    std::string out;
    std::string err;
  };
  const std::string header =
      "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n";
  const Case cases[] = {
      {"get -y COM1 0x51 0x10", 2, "", "Error: Read failed\n"},
      {"get -y COM1 0x51 0x10 c", 2, "", "Warning - write failed\nError: Read failed\n"},
      {"set -y COM1 0x51 0x10 0x55", 1, "", "Error: Write failed\n"},
      {"set -y -m 0x0f COM1 0x51 0x10 0x55", 1, "", "Error: Failed to read old value\n"},
      // An EEPROM busy with its write cycle answers nothing to the read back.
      {"set -y -r COM1 0x50 0x10 0x55", 0, "Warning - readback failed\n", ""},
      {"transfer -y COM1 w1@0x51 0x10 r1", 1, "",
       "Error: Sending messages failed: No such device or address\n"},
      {"dump -y -r 0x00-0x01 COM1 0x51 b", 0,
       header + "00: XX XX                                              XX              \n", ""},
      {"dump -y COM1 0x51 c", 1, "", "Error: Write start address failed, return code -6\n"},
      {"dump -y COM1 0x51 i", 1, "", "Error: Block read failed, return code -6\n"},
      {"dump -y COM1 0x51 s", 1, "",
       "SMBus block mode is deprecated, please use i2cget instead\n"
       "Error: Block read failed, return code -6\n"},
      {"dump -y COM1 0x51 b 1", 1, "", "Error: Bank switching failed\n"},
      // The sensor sends no PEC: the byte that should be one is its data.
      {"get -y COM1 0x49 0 bp", 2, "", "Error: Read failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    tolvik::sim::Board board(Memories());
    const Ran ran = RunOn(board.adapter(), Words(c.line));
    EXPECT_EQ(ran.code, c.code);
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.err, c.err);
    EXPECT_EQ(board.monitor().violations(), std::vector<std::string>{});
  }
  // An address not answered is tried three times more, as the kernel's adapter tries it; a byte
  // not answered is not.
  tolvik::sim::Board board(Memories());
  RunOn(board.adapter(), Words("get -y COM1 0x51"));
  EXPECT_EQ(Log(board), std::vector<std::string>(4, "S 0x51 R N | P"));
}

// The question: on standard error, answered from standard input as the Linux I2C tools take
// the answer, and nothing sent before a yes.
TEST(ToolCommands, AsksAndGoesOnOrStopsAsTheAnswerSays) {
  struct Case {
    const char* line;
    const char* answer;
    bool runs;
  };
  const Case cases[] = {
      // [Y/n]: Enter and anything but n is yes; an answer cut off by the end of input is no.
      {"get COM1 0x20", "\n", true},
      {"get COM1 0x20", "yes\n", true},
      {"get COM1 0x20", "x\n", true},
      {"get COM1 0x20", "n\n", false},
      {"get COM1 0x20", "No\n", false},
      {"get COM1 0x20", "y", false},
      {"get COM1 0x20", "", false},
      // [y/N]: only y.
      {"transfer COM1 r1@0x20", "\n", false},
      {"transfer COM1 r1@0x20", "Y\n", true},
      {"set COM1 0x50 0x10 1", "\n", false},
      {"set COM1 0x50 0x10 1", "y\n", true},
      {"set COM1 0x20 0x10 1", "\n", true},
      {"get COM1 0x20 0x10 cp", "\n", false},
      {"dump -r 0-1 COM1 0x20 b", "\n", true},
      // detect takes Enter, y and Y, whatever follows them, and nothing else.
      {"detect COM1 0x20 0x20", "\n", true},
      {"detect COM1 0x20 0x20", "Y", true},
      {"detect COM1 0x20 0x20", "x\n", false},
      {"detect COM1 0x20 0x20", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " <<< '" + c.answer + "'");
    tolvik::sim::Board board(Memories());
    const Ran ran = RunOn(board.adapter(), Words(c.line), c.answer);
    EXPECT_EQ(ran.code, 0);
    EXPECT_TRUE(ran.err.starts_with(
        "WARNING! This program can confuse your I2C bus, cause data loss and worse!\n"))
        << ran.err;
    EXPECT_NE(ran.err.find("Continue? ["), std::string::npos);
    EXPECT_EQ(ran.err.ends_with("Aborting on user request.\n"), !c.runs) << ran.err;
    EXPECT_EQ(Log(board).empty(), !c.runs);
  }
  // An EEPROM is not asked about PEC: it would take the PEC byte for data to write.
  tolvik::sim::Board board(Memories());
  const Ran refused = RunOn(board.adapter(), Words("get COM1 0x50 0x10 bp"), "y\n");
  EXPECT_EQ(refused.code, 0);
  EXPECT_NE(refused.err.find("STOP! EEPROMs are I2C devices, not SMBus devices."),
            std::string::npos);
  EXPECT_EQ(refused.err.find("Continue?"), std::string::npos);
  EXPECT_EQ(Log(board), std::vector<std::string>{});
  // set -m asks again once it knows the old value (the expander's pins, which the register
  // byte has driven).
  const Ran masked = RunOn(board.adapter(), Words("set -m 0xf0 COM1 0x20 0x10 0x55"), "\n");
  EXPECT_NE(masked.err.find("Old value 0x10, write mask 0xf0, will write 0x50\nContinue? [Y/n] "),
            std::string::npos)
      << masked.err;
}

// The bus reads SDA before each transaction: a bus held low from the start, or from a moment on,
// ends the command there, where every address would have seemed to answer and every byte to be
// 0x00.
TEST(ToolCommands, ABusHeldLowEndsTheCommandWithNothingMoreSent) {
  constexpr char kHeldLow[] =
      "SDA reads low with the bus idle, so nothing was sent: a device holds it (try 'tolvik-i2c "
      "recover'), it lacks its pull-up or is shorted to ground, or CTS never comes on; "
      "'tolvik-i2c check' says more";
  const char* lines[] = {"detect -y COM1",      "get -y COM1 0x20",         "set -y COM1 0x20 0x10",
                         "dump -y COM1 0x20 b", "transfer -y COM1 r1@0x20", "get -y COM1 0x20 0 c"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    tolvik::sim::Board board({.sda_held_clocks = tolvik::sim::SdaHolder::kForever});
    const Ran ran = RunOn(board.adapter(), Words(line));
    EXPECT_EQ(ran.code, -1);
    EXPECT_TRUE(ran.err.ends_with(kHeldLow)) << ran.err;
    EXPECT_EQ(Log(board), std::vector<std::string>{});
    EXPECT_EQ(board.sda_holder()->clocks(), 0) << "the stuck device is left for recover";
  }
  // Held from the third transaction on: the grid stops in its first row.
  tolvik::sim::Board board;
  struct Breaking final : tolvik::serial::Port {
    explicit Breaking(tolvik::serial::Port& port) : port(port) {}
    void SetBreak(bool on) override { port.SetBreak(on); }
    void SetDtr(bool on) override { port.SetDtr(on); }
    std::optional<uint8_t> ModemStatus() override {
      std::optional<uint8_t> word = port.ModemStatus();
      if (word && cts_off) *word &= static_cast<uint8_t>(~tolvik::serial::kCts);
      return word;
    }
    tolvik::serial::Port& port;
    bool cts_off = false;
  } breaking(board.adapter());
  int passes = 0;
  const tool::Checkpoint checkpoint([&] { breaking.cts_off = ++passes == 2; });
  const Ran ran = RunOn(breaking, Words("detect -y COM1"), "", checkpoint);
  EXPECT_EQ(ran.code, -1);
  EXPECT_EQ(ran.out, "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n") << "no row half seen";
  EXPECT_EQ(board.monitor().transactions().size(), 2u * 4) << "two addresses, each tried 4 times";
}

// An adapter whose CTS does not follow DTR, or a port without modem lines, is found before the
// first transaction: every chip would look absent and every byte 0xff.
TEST(ToolCommands, AnAdapterThatCannotSenseSdaCarriesNoTransaction) {
  tolvik::sim::Board stuck({.cts = tolvik::sim::CtsWire::kAlwaysOn});
  const Ran on = RunOn(stuck.adapter(), Words("get -y COM1 0x20"));
  EXPECT_EQ(on.code, -1);
  EXPECT_EQ(on.err,
            "CTS following DTR: CTS stays on while DTR pulls SDA low: CTS does not sense SDA, or "
            "DTR does not reach it (check the adapter's CTS and DTR wiring; CTS always on)");
  EXPECT_EQ(Log(stuck), std::vector<std::string>{});
  tolvik::serial::NullPort no_lines;
  const Ran none = RunOn(no_lines, Words("dump -y COM1 0x20"));
  EXPECT_EQ(none.code, -1);
  EXPECT_TRUE(
      none.err.ends_with("the port does not report its modem lines, so CTS cannot show "
                         "SDA: the adapter needs a port (or USB converter) that has them"))
      << none.err;
}

// A stop asked for between two bytes ends the command with CutShort once the bus is idle; a
// transfer says where it was cut and what it had read, the other commands nothing more.
TEST(ToolCommands, AStopBetweenBytesCutsTheCommandShortWithTheBusIdle) {
  struct Case {
    const char* line;
    int asks;  // the ask that says stop, counted from 1
    std::string report;
    std::vector<std::string> wire;
  };
  const Case cases[] = {
      {"transfer -y COM1 r4@0x20",
       2,
       "the transfer was stopped after byte 2 of message 1 (4 bytes), which ended there with a "
       "not-acknowledge and the STOP; the bytes read until then:\n0xff 0xff\n",
       {"S 0x20 R A | FF A | FF N | P"}},
      {"transfer -y COM1 w2@0x20 0x12 0x34",
       1,
       "the transfer was stopped after the address of message 1, which ended there with the "
       "STOP\n",
       {"S 0x20 W A | P"}},
      {"transfer -y COM1 r1@0x20 r2 w1 0x00",
       3,
       "the transfer was stopped after message 2, before message 3, with the STOP; the bytes "
       "read until then:\n0xff\n0xff 0xff\n",
       {"S 0x20 R A | FF N", "S 0x20 R A | FF A | FF N | P"}},
      // A dump's block read, cut in its first register range: no grid, nothing to report.
      {"dump -y COM1 0x20 i", 5, "", {"S 0x20 W A | 00 A", "S 0x20 R A | 00 A | 00 A | 00 N | P"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    tolvik::sim::Board board;
    int asks = 0;
    int passes = 0;
    const tool::Checkpoint checkpoint([&passes] { ++passes; },
                                      [&asks, &c] { return ++asks == c.asks; });
    try {
      RunOn(board.adapter(), Words(c.line), "", checkpoint);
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
        "Line calls: 3 us each, status reads 3 us\n"
        "Status: follows the lines at once (read from the lines at the call)\n"
        "Bus: the port's calls allow at most 12000 bytes written and 12000 bytes read per "
        "second; a 256-byte EEPROM read takes 21.75 ms\n"
        "DSR: off\nring: off\nDCD: off\n"
        "Addresses: 2 of 0x08 to 0x77 answer\n"}},
      // Each converter's figures as the adapter's test measures them on board time.
      {"ch341",
       {.serial_converter = "ch341"},
       0,
       {"Line calls: 750 us each, status reads 1 us\n"
        "Status: follows the lines 1.03 ms late (a copy the converter reports); each status read "
        "after a change waits 1.28 ms\n",
        "Addresses: 2 of 0x08 to 0x77 answer\n"}},
      {"a converter that ignores break", {.serial_converter = "no-break"}, 0, {tool::kNoneAnswers}},
      {"a CDC ACM port",
       {.serial_converter = "acm"},
       1,
       {"CTS following DTR: CTS stays on for 102.4 ms while DTR pulls SDA low", "ttyACM"}},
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
    const Ran ran = RunOn(board.adapter(), {"check"});
    EXPECT_EQ(ran.code, c.code);
    EXPECT_EQ(ran.err, c.code == 0 ? "" : "Error: the check found a fault\n");
    for (const std::string& text : c.says) {
      EXPECT_NE(ran.out.find(text), std::string::npos) << ran.out;
    }
    // Every address probed once on an adapter that works; on a faulty one, no chip saw a START.
    const size_t probes = c.code == 0 && c.board.serial_converter != "no-break" ? 0x70u : 0u;
    EXPECT_EQ(board.monitor().transactions().size(), probes);
    EXPECT_EQ(board.monitor().violations(), std::vector<std::string>{});
    // A stuck device is left as it was, for recover to free.
    if (board.sda_holder() != nullptr) {
      EXPECT_EQ(board.sda_holder()->clocks(), 0);
    }
    // Released at the end, where the converter does break at all.
    EXPECT_TRUE(board.levels().dtr && (board.levels().brk || c.board.serial_converter == "no-break"));
  }
  tolvik::serial::NullPort no_lines;
  const Ran unreadable = RunOn(no_lines, {"check"});
  EXPECT_EQ(unreadable.code, 1);
  EXPECT_NE(unreadable.out.find("SDA with the bus idle: unreadable: the port does not report its "
                                "modem lines"),
            std::string::npos)
      << unreadable.out;
  const Ran extra = RunOn(no_lines, {"check", "extra"});
  EXPECT_EQ(extra.code, tool::kExitUsage);
}

TEST(ToolRecover, FreesSdaHeldForUpToNineClocksAndSaysWhenItCannot) {
  struct Case {
    const char* name;
    tolvik::sim::BoardOptions board;
    int code;
    std::string said;  // on standard output when it freed the bus, else on standard error
    long clocks;       // the stuck device's, after the command
  };
  const std::string stuck =
      "Error: SDA is still low after 9 clocks: no device let go of it yet. A device that holds "
      "it longer lets go after more ('tolvik-i2c recover' again); SDA shorted to ground or "
      "without its pull-up, or a broken CTS wire (CTS always off), keep it low; 'tolvik-i2c "
      "check' says more\n";
  const auto freed = [](const char* clocks) {
    return "SDA was held low and came free after " + std::string(clocks) +
           "; sent a STOP: the bus is free\n";
  };
  const Case cases[] = {
      {"as it comes", {}, 0, "SDA was high, nothing held the bus; sent a STOP\n", 0},
      {"one clock", {.sda_held_clocks = 1}, 0, freed("1 clock"), 2},
      {"three clocks", {.sda_held_clocks = 3}, 0, freed("3 clocks"), 4},
      {"nine clocks", {.sda_held_clocks = 9}, 0, freed("9 clocks"), 10},
      {"ten clocks", {.sda_held_clocks = 10}, 1, stuck, 9},
      {"for ever", {.sda_held_clocks = tolvik::sim::SdaHolder::kForever}, 1, stuck, 9},
      {"CTS always off", {.cts = tolvik::sim::CtsWire::kAlwaysOff}, 1, stuck, 0},
      // A held SDA that a broken CTS wire shows as high is no free bus. The one clock is the
      // test's own, made with SDA driven low.
      {"CTS always on",
       {.sda_held_clocks = tolvik::sim::SdaHolder::kForever,
        .cts = tolvik::sim::CtsWire::kAlwaysOn},
       1,
       "Error: CTS following DTR: CTS stays on while DTR pulls SDA low: CTS does not sense SDA, "
       "or DTR does not reach it (check the adapter's CTS and DTR wiring; CTS always on)\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tolvik::sim::Board board(c.board);
    const Ran ran = RunOn(board.adapter(), {"recover"});
    EXPECT_EQ(ran.code, c.code);
    EXPECT_EQ(c.code == 0 ? ran.out : ran.err, c.said);
    if (board.sda_holder() != nullptr) {
      EXPECT_EQ(board.sda_holder()->clocks(), c.clocks);
    }
    EXPECT_TRUE(board.levels().brk && board.levels().dtr) << "both lines released at the end";
    if (c.code != 0) continue;
    // Freed: the chips answer again.
    EXPECT_EQ(RunOn(board.adapter(), Words("get -y COM1 0x20")).out, "0xff\n");
  }
}

}  // namespace
}  // namespace tool_test
