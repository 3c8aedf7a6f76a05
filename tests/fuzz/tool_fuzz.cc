// Arbitrary command lines for the bus tool: each command's words as the Linux I2C tools take
// them, run on the simulated board when they are taken; the transfer's descriptions with their
// data; the bus and address words; and the twin's --device values and faults. None may crash,
// a refusal says itself in whole lines and leaves its output as it was, and a run leaves the
// bus idle with nothing on the wire the protocol forbids.
//
// Input: operations, each an operation byte (by its value modulo 5), then
//   0  transfer  a flags byte (bit 0: -a), a word count byte, that many words as text
//   1  words     one word as text, for the number, bus and address readers
//   2  device    a value count byte, that many --device values as text
//   3  command   a command byte (modulo 5: detect, get, set, dump, transfer), an answer byte
//                (bit 0: the question is answered y, else the input ends), a word count byte,
//                that many words as text
//   4  fault     a parser byte (bit 0: --cts-stuck, else --sda-held), a value as text
// where a text is a length byte and that many bytes.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/device_option.h"
#include "cli/numbers.h"
#include "cli/port_option.h"
#include "tests/fuzz/fuzz_input.h"
#include "tolvik/bus.h"
#include "tolvik/message.h"
#include "tolvik/serial/port.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/chips.h"
#include "tool/command.h"
#include "tool/desc.h"
#include "tool/link.h"
#include "tool/numbers.h"
#include "tool/twin.h"

namespace {

using fuzz::Require;

// The words that say the same transfer plainly: each byte written as its own value.
std::vector<std::string> Plain(const std::vector<tool::Message>& messages) {
  std::vector<std::string> words;
  for (const tool::Message& m : messages) {
    const bool receive_length = (m.flags & tolvik::kReceiveLength) != 0;
    words.push_back((m.read() ? "r" : "w") +
                    (receive_length ? std::string("?") : std::to_string(m.data.size())) + "@" +
                    std::to_string(m.address));
    if (m.read()) continue;
    for (const uint8_t byte : m.data) words.push_back(cli::Hex2(byte));
  }
  return words;
}

bool WholeLines(const std::string& text) { return text.empty() || text.back() == '\n'; }

// What is said must be whole lines; the text that is not is shown before the abort.
void RequireLines(const std::string& text, const char* what) {
  if (!WholeLines(text)) std::fprintf(stderr, "fuzz: not whole lines: [%s]\n", text.c_str());
  Require(WholeLines(text), what);
}

void Transfer(fuzz::Input& in) {
  const bool all = (in.Byte() & 1) != 0;
  std::vector<std::string> words(in.Byte());
  for (std::string& word : words) word = in.Text();

  const std::vector<tool::Message> before = {tool::Message::Read(0x7E, 7)};
  std::vector<tool::Message> messages = before;
  const std::string error = tool::ParseTransfer(words, all, messages);
  if (!error.empty()) {
    Require(messages == before, "a refused transfer leaves the messages as they were");
    Require(error.starts_with("Error: ") && WholeLines(error), "a refusal in whole lines");
    return;
  }
  Require(!messages.empty() && messages.size() <= tool::kMaxMessages, "1 to 42 messages");
  for (const tool::Message& m : messages) {
    Require(m.data.size() <= tool::kMaxLength, "no message longer than 65535");
    Require(m.address <= (all ? 0x7F : 0x77) && m.address >= (all ? 0x00 : 0x08),
            "every address within the range allowed");
    Require((m.flags & ~(tolvik::kRead | tolvik::kReceiveLength)) == 0 &&
                ((m.flags & tolvik::kReceiveLength) == 0 ||
                 (m.read() && m.data == std::vector<uint8_t>{1})),
            "no flag but the direction, and a variable read's count byte");
  }
  // The same transfer, written plainly, is read as the same messages.
  std::vector<tool::Message> again;
  Require(tool::ParseTransfer(Plain(messages), all, again).empty() && again == messages,
          "the plain words of the messages give the same messages");
}

void Words(fuzz::Input& in) {
  const std::string word(in.Text());
  // A number is what strtol makes of the whole word.
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(word.c_str(), &end, 0);
  const std::optional<long> whole = tool::WholeNumber(word);
  Require(whole.has_value() == (*end == '\0'), "a number exactly when strtol reads it all");
  if (whole) Require(*whole == number, "the number strtol reads");

  std::string error;
  const std::optional<tool::BusWord> bus = tool::ReadBusWord(word, error);
  Require(bus.has_value() == error.empty(), "a bus or what is wrong");
  if (bus && !bus->port) Require(bus->number <= 0xFFFFF, "a bus number i2c-dev can have");
  if (!bus) Require(error.starts_with("Error: ") && WholeLines(error), "said in a line");

  for (const bool all : {false, true}) {
    error.clear();
    const std::optional<uint8_t> address = tool::ReadChipAddress(word, all, error);
    Require(address.has_value() == error.empty(), "an address or what is wrong");
    if (!address) continue;
    Require(!word.empty() && whole && *whole == *address, "the number the word is");
    Require(*address <= (all ? 0x7F : 0x77) && *address >= (all ? 0x00 : 0x08),
            "within the addresses allowed");
  }
}

void Devices(fuzz::Input& in) {
  std::vector<tolvik::sim::Placement> devices;
  const uint8_t count = in.Byte();
  for (uint8_t i = 0; i < count; ++i) {
    const std::string_view value = in.Text();
    const std::vector<tolvik::sim::Placement> before = devices;
    const std::string error = cli::AddDevice(value, devices);
    if (!error.empty()) {
      Require(devices == before, "a refused --device changes nothing");
      continue;
    }
    Require(devices.size() == before.size() + 1, "a --device taken adds one device");
    const tolvik::sim::Placement& added = devices.back();
    tolvik::sim::Placement alone;
    Require(cli::ParseDevice(value, alone).empty() && alone == added, "the device it names");
    Require(value == added.kind + "@" + std::string(value.substr(value.find('@') + 1)),
            "the kind as written");
    const tolvik::sim::ChipKind* kind = tolvik::sim::FindChipKind(added.kind);
    Require(kind != nullptr && kind->Holds(added.address),
            "each kind where its address pins can put it");
    for (const tolvik::sim::Placement& earlier : before) {
      Require(earlier.address != added.address, "no two devices at one address");
    }
  }
}

// Ends a run that goes on too long for a fuzz input: a dump of every register a byte at a time
// is some 300 transactions with the tries of an absent chip.
struct Enough {};

void Command(fuzz::Input& in) {
  const char* const names[] = {"detect", "get", "set", "dump", "transfer"};
  const std::string name = names[in.Byte() % 5];
  const bool yes = (in.Byte() & 1) != 0;
  std::vector<std::string> words(in.Byte());
  for (std::string& word : words) word = in.Text();

  const tool::CommandRow* row = nullptr;
  for (const tool::CommandRow* r : tool::Commands()) {
    if (name == r->name) row = r;
  }
  Require(row != nullptr, "every command has its row");
  tool::ReadCommand read = row->read(words);
  if (const auto* settled = std::get_if<tool::Settled>(&read)) {
    Require(settled->code == tool::kExitOk || settled->code == tool::kExitFailed,
            "exit code 1, or 0 for -V");
    Require(!settled->err.empty(), "a refusal says what is wrong");
    RequireLines(settled->err, "a refusal in whole lines");
    return;
  }
  const tool::Command& command = *std::get<std::unique_ptr<tool::Command>>(read);
  const tool::BusWord* word = command.bus();
  if (word == nullptr) return;  // detect -l lists the machine's ports, for no fuzz input
  Require(word->port ? cli::PortProblem(word->name).empty() : word->number <= 0xFFFFF,
          "a command's bus is a port or a bus i2c-dev can have");

  tolvik::sim::Board board({.devices = {{"24c02", 0x50}, {"lm75", 0x48}, {"expander", 0x20}}});
  tolvik::Bus bus =
      tolvik::Bus::On(std::make_unique<tolvik::serial::BorrowedPort>(board.adapter()), false)
          .value();
  int passes = 0;
  long asks = 0;
  const tool::Checkpoint checkpoint(
      [&passes] {
        if (++passes > 400) throw Enough{};
      },
      [&asks] { return ++asks > 4096; });
  tool::BusLink link(bus, checkpoint.stop_asked());
  std::string out;
  std::string err = command.Notice();
  tool::Session session{link, "/dev/ttyS0", [&out](std::string_view text) { out += text; },
                        [&err](std::string_view text) { err += text; },
                        // The question ends where the answer is typed: not in a line of its own.
                        [yes](std::string_view) { return std::string(yes ? "y\n" : ""); },
                        checkpoint};
  int code = tool::kExitOk;
  try {
    code = command.Run(session);
  } catch (const Enough&) {
    return;
  } catch (const tool::CutShort&) {
    code = tool::kExitFailed;
  }
  Require(code >= 0 && code <= 2, "exit code 0, 1 or 2");
  RequireLines(out, "results in whole lines");
  RequireLines(err, "what a run says in whole lines");
  Require(board.monitor().violations().empty(), "nothing the protocol forbids");
  Require(board.monitor().state() == tolvik::wire::Monitor::State::kFindStart,
          "the bus idle at the end");
  Require(board.levels().brk && board.levels().dtr, "both lines released");
}

void Fault(fuzz::Input& in) {
  const bool cts = (in.Byte() & 1) != 0;
  const std::string_view value = in.Text();
  if (cts) {
    tolvik::sim::CtsWire wire = tolvik::sim::CtsWire::kSda;
    if (!tool::ParseCtsStuck(value, wire).empty()) {
      Require(wire == tolvik::sim::CtsWire::kSda, "a refused --cts-stuck changes nothing");
      return;
    }
    Require(wire == (value == "off" ? tolvik::sim::CtsWire::kAlwaysOff
                                    : tolvik::sim::CtsWire::kAlwaysOn) &&
                (value == "off" || value == "on"),
            "off or on, as written");
    return;
  }
  long clocks = 0;
  if (!tool::ParseSdaHeld(value, clocks).empty()) {
    Require(clocks == 0, "a refused --sda-held changes nothing");
    return;
  }
  if (value == "forever") {
    Require(clocks == tolvik::sim::SdaHolder::kForever, "for ever");
    return;
  }
  Require(clocks >= 1 && clocks <= tool::kMaxHeldClocks &&
              cli::ReadNumber(value) == static_cast<uint64_t>(clocks),
          "a count from 1, as written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  // Enough operations for any mix worth finding, few enough to keep each input quick.
  for (int step = 0; step < 64 && !in.empty(); ++step) {
    switch (in.Byte() % 5) {
      case 0:
        Transfer(in);
        break;
      case 1:
        Words(in);
        break;
      case 2:
        Devices(in);
        break;
      case 3:
        Command(in);
        break;
      default:
        Fault(in);
        break;
    }
  }
  return 0;
}
