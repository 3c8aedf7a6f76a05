// The real program's view of the wire, made from nothing but its own calls and the SDA it read,
// held against the simulated wire itself: the same transactions, call for call.
#include "wire/port_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/vcd_reader.h"
#include "tests/tool/lines.h"
#include "tolvik/bus.h"
#include "tolvik/sim/board.h"
#include "tool/command.h"
#include "tool/link.h"

namespace tool_test {
namespace {

std::vector<std::string> Log(const tolvik::wire::Monitor& monitor) {
  std::vector<std::string> lines;
  for (const tolvik::wire::Transaction& t : monitor.transactions()) lines.push_back(Format(t));
  return lines;
}

// The bus on a port, opened as the program opens it.
tolvik::Bus BusOn(std::unique_ptr<tolvik::serial::Port> port) {
  return tolvik::Bus::On(std::move(port), false).value();
}

// One command line of the tool on the bus, its words read by the command's own row.
void RunLine(tolvik::Bus& bus, const std::string& line) {
  const std::vector<std::string> words = Words(line);
  tool::ReadCommand read = RowOf(words.front()).read(std::span(words).subspan(1));
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<tool::Command>>(read)) << line;
  tool::BusLink link(bus);
  tool::Session session{link,
                        "",
                        [](std::string_view) {},
                        [](std::string_view) {},
                        [](std::string_view) { return std::string(); },
                        {}};
  try {
    std::get<std::unique_ptr<tool::Command>>(read)->Run(session);
  } catch (const tool::AdapterFault&) {
    // Said, as a held bus is; the view has seen what went before.
  }
}

// Every command the tool has, one after another, as a person might run them.
void EveryCommand(tolvik::Bus& bus) {
  for (const char* line : {
           "detect -y COM1",
           "detect -y -r COM1 0x1f 0x50",
           "set -y COM1 0x20 0x0f",
           "get -y COM1 0x20",
           "get -y COM1 0x48 0x44 w",
           "get -y COM1 0x20 0x33 c",
           "get -y COM1 0x50 0x00",
           "set -y COM1 0x48 0x40 1 2 3 i",
           "dump -y -r 0x00-0x1f COM1 0x20 b",
           "dump -y -r 0x40-0x7f COM1 0x48 i",
           "dump -y -r 0xf0-0xff COM1 0x20 c",
           "transfer -y COM1 w1@0x48 0x45 r5 r1@0x20 w2@0x21 1 2",
           "check",
           "recover",
       }) {
    RunLine(bus, line);
  }
}

// An adapter on a bus with no chip at all: SDA is what DTR makes it, as its pull-up lets it.
class BareAdapter final : public tolvik::serial::Port {
 public:
  void SetBreak(bool) override {}
  void SetDtr(bool on) override { dtr_ = on; }
  std::optional<uint8_t> ModemStatus() override { return dtr_ ? tolvik::serial::kCts : uint8_t{0}; }

 private:
  bool dtr_ = false;
};

TEST(ToolWireView, SeesWhatTheWireCarriesFromTheProgramsOwnCalls) {
  const tolvik::sim::BoardOptions boards[] = {
      {},
      {.pins_held_low = 0xA5},
      {.expander_present = false, .ain = {4.0, 0.0, 2.0, 1.0}},
      {.dsr = true, .ring = true},
  };
  for (const tolvik::sim::BoardOptions& options : boards) {
    tolvik::sim::Board board(options);
    std::ostringstream wire_vcd;
    board.StartTrace(wire_vcd);
    wire::PortView view;
    std::ostringstream vcd;
    view.StartTrace(vcd);
    const tolvik::serial::Opener opener = view.Watch([&board](std::string_view) {
      return tolvik::serial::Opened(std::make_unique<tolvik::serial::BorrowedPort>(board.adapter()),
                                    "board");
    });
    tolvik::serial::OpenResult opened = opener("COM1");
    ASSERT_TRUE(opened.ok());
    tolvik::Bus bus = BusOn(std::move(opened.port));
    EveryCommand(bus);
    view.Flush();

    EXPECT_GT(board.monitor().transactions().size(), 200u);
    EXPECT_EQ(board.monitor().violations(), std::vector<std::string>{});
    EXPECT_EQ(Log(view.monitor()), Log(board.monitor()));
    EXPECT_EQ(view.monitor().calls(), board.monitor().calls());
    EXPECT_EQ(view.monitor().violations(), std::vector<std::string>{});
    EXPECT_EQ(view.monitor().warnings(), board.monitor().warnings());
    const testing_support::ReadTrace trace = testing_support::ReadVcd(vcd.str());
    EXPECT_TRUE(trace.valid) << trace.problem;
    EXPECT_EQ(trace.transactions, Log(board.monitor())) << "the trace reads as the log";
    // The modem inputs show as the program last read them, so only a board that holds none on
    // gives the very same waveform.
    if (!options.dsr && !options.ring && !options.dcd) {
      EXPECT_TRUE(vcd.str() == wire_vcd.str()) << "the waveform differs from the wire's";
    }
  }
}

TEST(ToolWireView, LogsOnlyWhatTheProgramSaw) {
  // An adapter with no chip behind it: every line call is made, no chip is there to answer.
  wire::PortView view;
  const tolvik::serial::Opener opener = view.Watch([](std::string_view) {
    return tolvik::serial::Opened(std::make_unique<BareAdapter>(), "bare");
  });
  tolvik::Bus bus = BusOn(opener("COM1").port);
  RunLine(bus, "get -y COM1 0x20");
  view.Flush();
  // Tried again three times, as the kernel's adapter tries an address.
  EXPECT_EQ(Log(view.monitor()), std::vector<std::string>(4, "S 0x20 R N | P"));

  // A port that does not open is not watched.
  const tolvik::serial::Opener failing = view.Watch([](std::string_view) {
    return tolvik::serial::Failed(tolvik::serial::OpenError::kMissing, "/dev/ttyS0");
  });
  EXPECT_FALSE(failing("COM1").ok());
  // The look at SDA with the bus idle, SDA driven low and let go for CTS to follow; then, for
  // each try, the bus's own look at SDA before the transaction, START, the address unanswered,
  // STOP.
  EXPECT_EQ(view.monitor().calls().total(), 3u + 8u + 4 * (1u + 4u + 55u + 6u));

  // A port that cannot show SDA at all carries no transaction: the look at SDA is all it gets.
  wire::PortView blind;
  const tolvik::serial::Opener null_opener = blind.Watch([](std::string_view) {
    return tolvik::serial::Opened(std::make_unique<tolvik::serial::NullPort>(), "null");
  });
  tolvik::Bus no_lines = BusOn(null_opener("COM1").port);
  RunLine(no_lines, "get -y COM1 0x20");
  blind.Flush();
  EXPECT_EQ(Log(blind.monitor()), std::vector<std::string>{});
  EXPECT_EQ(blind.monitor().calls().total(), 3u);
}

}  // namespace
}  // namespace tool_test
