#include "tool/commands.h"

#include <algorithm>
#include <bitset>
#include <optional>
#include <utility>

#include "tolvik/serial/port.h"
#include "tool/layouts.h"

namespace tool {

namespace {

using tolvik::Message;
using tolvik::Position;

constexpr char kHeldLow[] =
    "SDA reads low with the bus idle, so nothing was sent: a device holds it (try 'tolvik-i2c "
    "recover'), it lacks its pull-up or is shorted to ground, or CTS never comes on; "
    "'tolvik-i2c check' says more";

constexpr char kUnreadable[] =
    "the port does not report its modem lines, so CTS cannot show SDA: the adapter needs a port "
    "(or USB converter) that has them";

constexpr char kCtsAlwaysOn[] =
    "CTS following DTR: CTS stays on while DTR pulls SDA low: CTS does not sense SDA, or DTR "
    "does not reach it (check the adapter's CTS and DTR wiring; CTS always on)";

Result Failure(const std::string& text) { return {kExitFailed, "", "Error: " + text + "\n"}; }

void Pass(const Checkpoint& checkpoint) {
  if (checkpoint) checkpoint();
}

// What the tool says of an error that is no byte left unanswered: its own words where it has
// them, the bus's otherwise. A port that stopped working is said by the program around the
// command, which sees the port's failure.
std::string Said(const tolvik::Error& error) {
  if (error.code == tolvik::kBusHeld) return kHeldLow;
  if (error.code == tolvik::kNoModemLines) return kUnreadable;
  return error.message;
}

// The failure of a command that may send nothing: the adapter's test failed. A bus held low
// passes it, so that recover can free the bus, and the command's first transaction finds it.
std::optional<Result> NotReady(tolvik::Bus& bus) {
  const tolvik::Status tested = bus.TestAdapter();
  if (tested) return std::nullopt;
  const tolvik::Error& error = tested.error();
  // The bus gives ENODEV for a CTS that never goes off as for a port that is gone; only the
  // port knows which.
  if (error.code == tolvik::kPortFailed && bus.failure() == 0) {
    return Failure(kCtsAlwaysOn);
  }
  return Failure(Said(error));
}

// A byte that no chip acknowledged, at its place in the transaction.
bool Unanswered(const tolvik::Error& error) {
  return (error.code == tolvik::kAddressNotAcknowledged ||
          error.code == tolvik::kDataNotAcknowledged) &&
         error.at.has_value();
}

std::string UnansweredAt(unsigned address, const Position& where) {
  const std::string message = "message " + std::to_string(where.message + 1);
  if (where.byte == 0) {
    return "address " + cli::Hex2(address) + (where.message == 0 ? "" : " of " + message) +
           " not acknowledged";
  }
  return "byte " + std::to_string(where.byte) + " of " + message + " not acknowledged";
}

// What a failed transaction with the chip at address says, its messages counted on from those
// of the command's transactions before it (earlier of them).
std::string FailureText(unsigned address, const tolvik::Error& error, size_t earlier = 0) {
  if (!Unanswered(error)) return Said(error);
  return UnansweredAt(address, {earlier + error.at->message, error.at->byte});
}

std::string OnOff(uint8_t word, uint8_t flag) { return (word & flag) != 0 ? "on" : "off"; }

}  // namespace

std::string UnansweredText(std::span<const tolvik::Message> messages,
                           const tolvik::Position& where) {
  return UnansweredAt(where.message < messages.size() ? messages[where.message].address : 0, where);
}

std::string CutText(std::span<const tolvik::Message> messages, const tolvik::Position& cut) {
  const std::string stopped = "the transfer was stopped after ";
  const std::string message = "message " + std::to_string(cut.message + 1);
  if (cut.message >= messages.size()) return stopped + "its last message";
  const Message& cut_in = messages[cut.message];
  const size_t length = cut_in.data.size();
  if (cut.byte >= length) {
    return stopped + message + ", before message " + std::to_string(cut.message + 2) +
           ", with the STOP";
  }
  const std::string where = cut.byte == 0
                                ? "the address of " + message
                                : "byte " + std::to_string(cut.byte) + " of " + message + " (" +
                                      std::to_string(length) + (length == 1 ? " byte)" : " bytes)");
  return stopped + where + ", which ended there with " +
         (cut_in.read() ? "a not-acknowledge and the STOP" : "the STOP");
}

Result Detect(tolvik::Bus& bus, const DetectRequest& request, const Checkpoint& checkpoint) {
  if (std::optional<Result> failed = NotReady(bus)) return *std::move(failed);
  std::bitset<128> answered;
  for (unsigned address = request.range.first; address <= request.range.last; ++address) {
    const auto a = static_cast<uint16_t>(address);
    const tolvik::Error probed = ProbesByRead(request.probe, static_cast<uint8_t>(a))
                                     ? bus.ReadByte(a).error()
                                     : bus.WriteQuick(a).error();
    Pass(checkpoint);
    // Only an address left unanswered says that no chip is there.
    if (probed.code != 0 && !Unanswered(probed)) return Failure(Said(probed));
    answered[address] = probed.code == 0;
  }
  return {kExitOk, DetectGrid(answered, request.range), ""};
}

Result Get(tolvik::Bus& bus, const GetRequest& request, const Checkpoint& checkpoint) {
  if (std::optional<Result> failed = NotReady(bus)) return *std::move(failed);
  const uint8_t a = request.address;
  if (request.mode == GetMode::kWordData) {
    const tolvik::Result<uint16_t> word = bus.ReadWordData(a, request.reg);
    Pass(checkpoint);
    if (!word) return Failure(FailureText(a, word.error()));
    return {kExitOk, WordResult(*word), ""};
  }
  // c's register pointer is set in a transaction of its own, whose message counts as the first.
  size_t earlier = 0;
  if (request.mode == GetMode::kWriteRead) {
    const tolvik::Status pointed = bus.WriteByte(a, request.reg);
    Pass(checkpoint);
    if (!pointed) return Failure(FailureText(a, pointed.error()));
    earlier = 1;
  }
  const tolvik::Result<uint8_t> byte =
      request.mode == GetMode::kByteData ? bus.ReadByteData(a, request.reg) : bus.ReadByte(a);
  Pass(checkpoint);
  if (!byte) return Failure(FailureText(a, byte.error(), earlier));
  return {kExitOk, ByteResult(*byte), ""};
}

Result Set(tolvik::Bus& bus, const SetRequest& request, const Checkpoint& checkpoint) {
  if (std::optional<Result> failed = NotReady(bus)) return *std::move(failed);
  const uint8_t a = request.address;
  tolvik::Status written;
  switch (request.mode) {
    case SetMode::kRegisterOnly:
      written = bus.WriteByte(a, request.reg);
      break;
    case SetMode::kByte:
      written = bus.WriteByteData(a, request.reg, request.data[0]);
      break;
    case SetMode::kWord:
      written = bus.WriteWordData(a, request.reg,
                                  static_cast<uint16_t>(request.data[0] | (request.data[1] << 8)));
      break;
    case SetMode::kBlock:
      written = bus.WriteI2cBlockData(a, request.reg, request.data);
      break;
  }
  Pass(checkpoint);
  if (!written) return Failure(FailureText(a, written.error()));
  return {kExitOk, "", ""};
}

Result Dump(tolvik::Bus& bus, const DumpRequest& request, const Checkpoint& checkpoint) {
  if (std::optional<Result> failed = NotReady(bus)) return *std::move(failed);
  const uint8_t a = request.address;
  const unsigned first = request.range.first;
  const unsigned last = request.range.last;
  bool answered = false;
  // A failure that is no byte unanswered (the bus held, the port gone): the command ends there.
  std::optional<std::string> ended;
  // After each register's transaction (error code 0 when it went through): whether it did. A
  // chip that acknowledged its address is there, whatever came after.
  const auto through = [&](const tolvik::Error& error) {
    Pass(checkpoint);
    if (error.code == 0) {
      answered = true;
      return true;
    }
    if (!Unanswered(error)) {
      ended = Said(error);
    } else if (error.at->message != 0 || error.at->byte != 0) {
      answered = true;
    }
    return false;
  };
  const Result absent = Failure(UnansweredAt(a, {0, 0}));

  if (request.mode == DumpMode::kWordData) {
    WordCells cells;
    for (unsigned reg = first; reg <= last && !ended; ++reg) {
      const tolvik::Result<uint16_t> word = bus.ReadWordData(a, static_cast<uint8_t>(reg));
      if (through(word.error())) cells[reg] = *word;
    }
    if (ended) return Failure(*ended);
    if (!answered) return absent;
    return {kExitOk, WordDumpGrid(cells, request.range), ""};
  }

  ByteCells cells;
  switch (request.mode) {
    case DumpMode::kByteData:
      for (unsigned reg = first; reg <= last && !ended; ++reg) {
        const tolvik::Result<uint8_t> byte = bus.ReadByteData(a, static_cast<uint8_t>(reg));
        if (through(byte.error())) cells[reg] = *byte;
      }
      break;
    case DumpMode::kConsecutive: {
      // The chip's own register pointer moves on with each byte read, from the first.
      const tolvik::Status pointed = bus.WriteByte(a, static_cast<uint8_t>(first));
      Pass(checkpoint);
      if (!pointed) return Failure(FailureText(a, pointed.error()));
      answered = true;
      for (unsigned reg = first; reg <= last && !ended; ++reg) {
        const tolvik::Result<uint8_t> byte = bus.ReadByte(a);
        if (through(byte.error())) cells[reg] = *byte;
      }
      break;
    }
    case DumpMode::kBlock:
      for (unsigned reg = first; reg <= last && !ended; reg += kMaxBlock) {
        const size_t count = std::min<size_t>(kMaxBlock, last - reg + 1);
        // A stop may end a read of 32 bytes between them, as it ends any transfer.
        const tolvik::Result<std::vector<uint8_t>> read =
            bus.ReadI2cBlockData(a, static_cast<uint8_t>(reg), count, checkpoint.stop_asked());
        if (read.error().code == tolvik::kStopped) throw CutShort{""};
        if (!through(read.error())) continue;
        for (size_t i = 0; i < count; ++i) cells[reg + i] = (*read)[i];
      }
      break;
    case DumpMode::kWordData:
      break;
  }
  if (ended) return Failure(*ended);
  if (!answered) return absent;
  return {kExitOk, ByteDumpGrid(cells, request.range), ""};
}

Result Transfer(tolvik::Bus& bus, std::span<const tolvik::Message> messages,
                const Checkpoint& checkpoint) {
  if (std::optional<Result> failed = NotReady(bus)) return *std::move(failed);
  std::vector<Message> sent(messages.begin(), messages.end());
  const tolvik::Result<size_t> done = bus.Transfer(sent, checkpoint.stop_asked());
  const tolvik::Error& error = done.error();
  if (error.code == tolvik::kStopped) {
    const Position cut = error.at.value_or(Position{sent.size(), 0});
    // What was read is the person's, but not as a result: standard output is for whole ones.
    std::string report = CutText(messages, cut);
    std::string read;
    for (size_t m = 0; m < sent.size() && m <= cut.message; ++m) {
      if (!sent[m].read()) continue;
      const std::vector<uint8_t>& bytes = sent[m].data;
      const size_t got = m < cut.message ? bytes.size() : std::min(cut.byte, bytes.size());
      if (got > 0) read += ReadResult(std::span(bytes.data(), got));
    }
    throw CutShort{report + (read.empty() ? "\n" : "; the bytes read until then:\n" + read)};
  }
  Pass(checkpoint);
  if (!done) {
    return Failure(Unanswered(error) ? UnansweredText(messages, *error.at) : Said(error));
  }
  Result result;
  for (const Message& message : sent) {
    if (message.read()) result.out += ReadResult(message.data);
  }
  return result;
}

Result Check(tolvik::Bus& bus) {
  const tolvik::bus::LineCheck check = bus.Check();
  Result result;
  int faults = 0;
  const auto fault = [&](const std::string& line) {
    result.out += line + "\n";
    ++faults;
  };

  if (!check.sda_idle) {
    fault("SDA with the bus idle: unreadable: " + std::string(kUnreadable));
  } else if (!*check.sda_idle) {
    fault(
        "SDA with the bus idle: low: a device holds it (try 'tolvik-i2c recover'), it lacks its "
        "pull-up or is shorted to ground, or the CTS wire is broken (CTS always off)");
    result.out += "CTS following DTR: not tested, since SDA reads low already\n";
  } else {
    result.out += "SDA with the bus idle: high, ok\n";
    switch (check.cts.value_or(tolvik::bus::CtsFollowing::kUnreadable)) {
      case tolvik::bus::CtsFollowing::kUnreadable:
        fault("CTS following DTR: unreadable: " + std::string(kUnreadable));
        break;
      case tolvik::bus::CtsFollowing::kStuckOn:
        fault(kCtsAlwaysOn);
        break;
      case tolvik::bus::CtsFollowing::kStaysLow:
        fault(
            "CTS following DTR: SDA stays low once DTR lets it go: something holds it, or it "
            "lacks its pull-up");
        break;
      case tolvik::bus::CtsFollowing::kFollows:
        result.out += "CTS following DTR: low while DTR pulls SDA low, high once released, ok\n";
        break;
    }
  }
  if (check.modem) {
    result.out += "DSR: " + OnOff(*check.modem, tolvik::serial::kDsr) + "\n";
    result.out += "ring: " + OnOff(*check.modem, tolvik::serial::kRing) + "\n";
    result.out += "DCD: " + OnOff(*check.modem, tolvik::serial::kDcd) + "\n";
  }
  if (faults > 0) {
    result.code = kExitFailed;
    result.err = "Error: the check found " +
                 (faults == 1 ? std::string("a fault") : std::to_string(faults) + " faults") + "\n";
  }
  return result;
}

Result Recover(tolvik::Bus& bus) {
  using Outcome = tolvik::bus::Recovery::Outcome;
  const tolvik::bus::Recovery recovery = bus.Recover();
  const int clocks = recovery.clocks;
  switch (recovery.outcome) {
    case Outcome::kFree:
      return {kExitOk, "SDA was high, nothing held the bus; sent a STOP\n", ""};
    case Outcome::kFreed:
      return {kExitOk,
              "SDA was held low and came free after " + std::to_string(clocks) +
                  (clocks == 1 ? " clock" : " clocks") + "; sent a STOP: the bus is free\n",
              ""};
    case Outcome::kStillHeld:
      return Failure("SDA is still low after " + std::to_string(kRecoveryClocks) +
                     " clocks: no device let go of it yet. A device that holds it longer lets go "
                     "after more ('tolvik-i2c recover' again); SDA shorted to ground or without "
                     "its pull-up, or a broken CTS wire (CTS always off), keep it low; "
                     "'tolvik-i2c check' says more");
    case Outcome::kHeldAgain:
      return Failure("SDA came free after " + std::to_string(clocks) +
                     " clocks, but reads low again after the STOP");
    case Outcome::kCtsStuckOn:
      // SDA that reads high may only be CTS that never goes off; then no recovery is needed or
      // could be seen to work.
      return Failure(kCtsAlwaysOn);
    case Outcome::kUnreadable:
      break;
  }
  return Failure(kUnreadable);
}

}  // namespace tool
