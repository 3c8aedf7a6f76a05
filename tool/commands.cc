#include "tool/commands.h"

#include <algorithm>
#include <bitset>
#include <optional>
#include <utility>

#include "tolvik/bus/lines.h"
#include "tolvik/bus/master.h"
#include "tool/formats.h"

namespace tool {

namespace {

using tolvik::bus::Message;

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

// SDA driven low while SCL is low, then released while SCL is high: a STOP on an idle bus,
// which no chip takes for anything, and after which no clock is left half made. Returns the
// status words read with SDA driven low and once released.
struct Following {
  std::optional<uint8_t> driven;
  std::optional<uint8_t> released;
};
Following DriveSdaLow(tolvik::bus::Master& master, tolvik::serial::Port& port) {
  Following seen;
  master.LineControl(tolvik::bus::Lines(tolvik::bus::kLow, tolvik::bus::kLow));
  seen.driven = port.ModemStatus();
  master.LineControl(tolvik::bus::Lines(tolvik::bus::kHigh, tolvik::bus::kLow));
  master.LineControl(tolvik::bus::kIdle);
  seen.released = port.ModemStatus();
  return seen;
}

// Whether CTS follows DTR, with SDA read high on the idle bus: a CTS wire that always reads on
// would make every address look unanswered and every read 0xff, a bus with no fault at all.
bool CtsStuckOn(tolvik::bus::Master& master, tolvik::serial::Port& port) {
  const std::optional<uint8_t> driven = DriveSdaLow(master, port).driven;
  return driven && (*driven & tolvik::serial::kCts) != 0;
}

// The failure of a command that may send nothing: SDA low with both lines released, or CTS not
// following DTR; nullopt when the bus is free. A status that cannot be read is left to the
// port's loss to report.
std::optional<Result> NotReady(tolvik::bus::Master& master, tolvik::serial::Port& port) {
  master.LineControl(tolvik::bus::kIdle);
  if (!master.LineControl(tolvik::bus::kSenseSda)) return Failure(kHeldLow);
  if (CtsStuckOn(master, port)) return Failure(kCtsAlwaysOn);
  return std::nullopt;
}

void Pass(const Checkpoint& checkpoint) {
  if (checkpoint) checkpoint();
}

// One transfer that a stop may cut short; once it has, the command goes no further.
tolvik::bus::TransferResult TransferOrCut(tolvik::bus::Master& master,
                                          std::span<const Message> messages,
                                          const Checkpoint& checkpoint) {
  tolvik::bus::StoppableResult result =
      tolvik::bus::Transfer(master, messages, checkpoint.stop_asked());
  if (result.cut) throw CutShort{""};
  return result;
}

Message Write(uint8_t address, std::vector<uint8_t> data) {
  const auto length = static_cast<uint16_t>(data.size());
  return Message{false, address, length, std::move(data)};
}

Message Read(uint8_t address, uint16_t length) { return Message{true, address, length, {}}; }

// Transfers one after another, each under its own STOP, their messages counted as one
// sequence. Returns what went unanswered, or "" with every read message's bytes in reads.
std::string RunTransfers(tolvik::bus::Master& master,
                         const std::vector<std::vector<Message>>& transfers,
                         const Checkpoint& checkpoint, std::vector<std::vector<uint8_t>>& reads) {
  std::vector<Message> all;
  for (const std::vector<Message>& transfer : transfers) {
    const size_t first = all.size();
    all.insert(all.end(), transfer.begin(), transfer.end());
    tolvik::bus::TransferResult result = TransferOrCut(master, transfer, checkpoint);
    Pass(checkpoint);
    if (result.unanswered) {
      const tolvik::bus::Unanswered where{first + result.unanswered->message,
                                          result.unanswered->byte};
      return UnansweredText(all, where);
    }
    for (size_t m = 0; m < transfer.size(); ++m) {
      if (transfer[m].read) reads.push_back(std::move(result.read[m]));
    }
  }
  return "";
}

uint16_t Word(const std::vector<uint8_t>& bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Whether a transfer's first address was acknowledged: a chip is there.
bool AddressTaken(const tolvik::bus::TransferResult& result) {
  return !result.unanswered || result.unanswered->message != 0 || result.unanswered->byte != 0;
}

std::string OnOff(uint8_t word, uint8_t flag) { return (word & flag) != 0 ? "on" : "off"; }

}  // namespace

std::string UnansweredText(std::span<const tolvik::bus::Message> messages,
                           const tolvik::bus::Unanswered& where) {
  const std::string message = "message " + std::to_string(where.message + 1);
  if (where.byte == 0) {
    const uint8_t address = where.message < messages.size() ? messages[where.message].address : 0;
    return "address " + Hex2(address) + (where.message == 0 ? "" : " of " + message) +
           " not acknowledged";
  }
  return "byte " + std::to_string(where.byte) + " of " + message + " not acknowledged";
}

std::string CutText(std::span<const tolvik::bus::Message> messages, const tolvik::bus::Cut& cut) {
  const std::string stopped = "the transfer was stopped after ";
  const std::string message = "message " + std::to_string(cut.message + 1);
  if (cut.message >= messages.size()) return stopped + "its last message";
  const Message& cut_in = messages[cut.message];
  const size_t length = cut_in.read ? cut_in.length : cut_in.data.size();
  if (cut.bytes >= length) {
    return stopped + message + ", before message " + std::to_string(cut.message + 2) +
           ", with the STOP";
  }
  const std::string where = cut.bytes == 0
                                ? "the address of " + message
                                : "byte " + std::to_string(cut.bytes) + " of " + message + " (" +
                                      std::to_string(length) + (length == 1 ? " byte)" : " bytes)");
  return stopped + where + ", which ended there with " +
         (cut_in.read ? "a not-acknowledge and the STOP" : "the STOP");
}

Result Detect(tolvik::serial::Port& port, const DetectRequest& request,
              const Checkpoint& checkpoint) {
  tolvik::bus::Master master(port);
  if (std::optional<Result> failed = NotReady(master, port)) return *std::move(failed);
  std::bitset<128> answered;
  for (unsigned address = request.range.first; address <= request.range.last; ++address) {
    const auto a = static_cast<uint8_t>(address);
    answered[address] = ProbesByRead(request.probe, a) ? tolvik::bus::ReadProbe(master, a)
                                                       : tolvik::bus::QuickWrite(master, a);
    Pass(checkpoint);
  }
  return {kExitOk, DetectGrid(answered, request.range), ""};
}

Result Get(tolvik::serial::Port& port, const GetRequest& request, const Checkpoint& checkpoint) {
  tolvik::bus::Master master(port);
  if (std::optional<Result> failed = NotReady(master, port)) return *std::move(failed);
  const uint8_t a = request.address;
  std::vector<std::vector<Message>> transfers;
  switch (request.mode) {
    case GetMode::kByte:
      transfers = {{Read(a, 1)}};
      break;
    case GetMode::kByteData:
      transfers = {{Write(a, {request.reg}), Read(a, 1)}};
      break;
    case GetMode::kWordData:
      transfers = {{Write(a, {request.reg}), Read(a, 2)}};
      break;
    case GetMode::kWriteRead:
      transfers = {{Write(a, {request.reg})}, {Read(a, 1)}};
      break;
  }
  std::vector<std::vector<uint8_t>> reads;
  if (std::string error = RunTransfers(master, transfers, checkpoint, reads); !error.empty()) {
    return Failure(error);
  }
  const std::vector<uint8_t>& bytes = reads.back();
  return {kExitOk,
          request.mode == GetMode::kWordData ? WordResult(Word(bytes)) : ByteResult(bytes[0]), ""};
}

Result Set(tolvik::serial::Port& port, const SetRequest& request, const Checkpoint& checkpoint) {
  tolvik::bus::Master master(port);
  if (std::optional<Result> failed = NotReady(master, port)) return *std::move(failed);
  std::vector<uint8_t> bytes = {request.reg};
  bytes.insert(bytes.end(), request.data.begin(), request.data.end());
  std::vector<std::vector<uint8_t>> reads;
  if (std::string error =
          RunTransfers(master, {{Write(request.address, std::move(bytes))}}, checkpoint, reads);
      !error.empty()) {
    return Failure(error);
  }
  return {kExitOk, "", ""};
}

Result Dump(tolvik::serial::Port& port, const DumpRequest& request, const Checkpoint& checkpoint) {
  tolvik::bus::Master master(port);
  if (std::optional<Result> failed = NotReady(master, port)) return *std::move(failed);
  const uint8_t a = request.address;
  const unsigned first = request.range.first;
  const unsigned last = request.range.last;
  bool answered = false;
  // One transfer; its last message's bytes when it went through.
  const auto run = [&](std::vector<Message> messages) -> std::optional<std::vector<uint8_t>> {
    tolvik::bus::TransferResult result = TransferOrCut(master, messages, checkpoint);
    Pass(checkpoint);
    answered = answered || AddressTaken(result);
    if (result.unanswered) return std::nullopt;
    return std::move(result.read.back());
  };
  const Result absent = Failure(UnansweredText(std::vector<Message>{Read(a, 1)}, {0, 0}));

  if (request.mode == DumpMode::kWordData) {
    WordCells cells;
    for (unsigned reg = first; reg <= last; ++reg) {
      if (const auto bytes = run({Write(a, {static_cast<uint8_t>(reg)}), Read(a, 2)})) {
        cells[reg] = Word(*bytes);
      }
    }
    if (!answered) return absent;
    return {kExitOk, WordDumpGrid(cells, request.range), ""};
  }

  ByteCells cells;
  switch (request.mode) {
    case DumpMode::kByteData:
      for (unsigned reg = first; reg <= last; ++reg) {
        if (const auto bytes = run({Write(a, {static_cast<uint8_t>(reg)}), Read(a, 1)})) {
          cells[reg] = (*bytes)[0];
        }
      }
      break;
    case DumpMode::kConsecutive: {
      // The chip's own register pointer moves on with each byte read, from the first.
      const std::vector<Message> start = {Write(a, {static_cast<uint8_t>(first)})};
      const tolvik::bus::TransferResult result = TransferOrCut(master, start, checkpoint);
      Pass(checkpoint);
      if (result.unanswered) return Failure(UnansweredText(start, *result.unanswered));
      answered = true;
      for (unsigned reg = first; reg <= last; ++reg) {
        if (const auto bytes = run({Read(a, 1)})) cells[reg] = (*bytes)[0];
      }
      break;
    }
    case DumpMode::kBlock:
      for (unsigned reg = first; reg <= last; reg += kMaxBlock) {
        const auto count = static_cast<uint16_t>(std::min<unsigned>(kMaxBlock, last - reg + 1));
        if (const auto bytes = run({Write(a, {static_cast<uint8_t>(reg)}), Read(a, count)})) {
          for (unsigned i = 0; i < count; ++i) cells[reg + i] = (*bytes)[i];
        }
      }
      break;
    case DumpMode::kWordData:
      break;
  }
  if (!answered) return absent;
  return {kExitOk, ByteDumpGrid(cells, request.range), ""};
}

Result Transfer(tolvik::serial::Port& port, std::span<const tolvik::bus::Message> messages,
                const Checkpoint& checkpoint) {
  tolvik::bus::Master master(port);
  if (std::optional<Result> failed = NotReady(master, port)) return *std::move(failed);
  const tolvik::bus::StoppableResult result =
      tolvik::bus::Transfer(master, messages, checkpoint.stop_asked());
  if (result.cut) {
    // What was read is the person's, but not as a result: standard output is for whole ones.
    std::string report = CutText(messages, *result.cut);
    std::string read;
    for (size_t m = 0; m < result.read.size(); ++m) {
      if (messages[m].read && !result.read[m].empty()) read += ReadResult(result.read[m]);
    }
    throw CutShort{report + (read.empty() ? "\n" : "; the bytes read until then:\n" + read)};
  }
  Pass(checkpoint);
  if (result.unanswered) return Failure(UnansweredText(messages, *result.unanswered));
  Result done;
  for (size_t m = 0; m < messages.size(); ++m) {
    if (messages[m].read) done.out += ReadResult(result.read[m]);
  }
  return done;
}

Result Check(tolvik::serial::Port& port) {
  tolvik::bus::Master master(port);
  Result result;
  int faults = 0;
  const auto fault = [&](const std::string& line) {
    result.out += line + "\n";
    ++faults;
  };

  master.LineControl(tolvik::bus::kIdle);
  const std::optional<uint8_t> idle = port.ModemStatus();
  if (!idle) {
    fault("SDA with the bus idle: unreadable: " + std::string(kUnreadable));
  } else if ((*idle & tolvik::serial::kCts) == 0) {
    fault(
        "SDA with the bus idle: low: a device holds it (try 'tolvik-i2c recover'), it lacks its "
        "pull-up or is shorted to ground, or the CTS wire is broken (CTS always off)");
    result.out += "CTS following DTR: not tested, since SDA reads low already\n";
  } else {
    result.out += "SDA with the bus idle: high, ok\n";
    const auto [driven, released] = DriveSdaLow(master, port);
    if (!driven || !released) {
      fault("CTS following DTR: unreadable: " + std::string(kUnreadable));
    } else if ((*driven & tolvik::serial::kCts) != 0) {
      fault(kCtsAlwaysOn);
    } else if ((*released & tolvik::serial::kCts) == 0) {
      fault(
          "CTS following DTR: SDA stays low once DTR lets it go: something holds it, or it "
          "lacks its pull-up");
    } else {
      result.out += "CTS following DTR: low while DTR pulls SDA low, high once released, ok\n";
    }
  }
  if (idle) {
    result.out += "DSR: " + OnOff(*idle, tolvik::serial::kDsr) + "\n";
    result.out += "ring: " + OnOff(*idle, tolvik::serial::kRing) + "\n";
    result.out += "DCD: " + OnOff(*idle, tolvik::serial::kDcd) + "\n";
  }
  if (faults > 0) {
    result.code = kExitFailed;
    result.err = "Error: the check found " +
                 (faults == 1 ? std::string("a fault") : std::to_string(faults) + " faults") + "\n";
  }
  return result;
}

Result Recover(tolvik::serial::Port& port) {
  tolvik::bus::Master master(port);
  const auto sda = [&port]() -> std::optional<bool> {
    const std::optional<uint8_t> word = port.ModemStatus();
    if (!word) return std::nullopt;
    return (*word & tolvik::serial::kCts) != 0;
  };
  master.LineControl(tolvik::bus::kIdle);
  std::optional<bool> high = sda();
  // SDA that reads high may only be CTS that never goes off; then no recovery is needed or
  // could be seen to work.
  if (high && *high && CtsStuckOn(master, port)) return Failure(kCtsAlwaysOn);
  int clocks = 0;
  while (high && !*high && clocks < kRecoveryClocks) {
    // A clock with SDA released: a chip stuck in the middle of a byte sends its next bit.
    master.LineControl(tolvik::bus::Lines(tolvik::bus::kLow, tolvik::bus::kHigh));
    master.LineControl(tolvik::bus::kIdle);
    ++clocks;
    high = sda();
  }
  if (!high) return Failure(kUnreadable);
  if (!*high) {
    return Failure("SDA is still low after " + std::to_string(kRecoveryClocks) +
                   " clocks: no device let go of it yet. A device that holds it longer lets go "
                   "after more ('tolvik-i2c recover' again); SDA shorted to ground or without "
                   "its pull-up, or a broken CTS wire (CTS always off), keep it low; "
                   "'tolvik-i2c check' says more");
  }
  // The STOP ends whatever transaction a chip still thinks it is in.
  master.I2CStop();
  const std::optional<bool> after = sda();
  if (!after || !*after) {
    return Failure("SDA came free after " + std::to_string(clocks) +
                   " clocks, but reads low again after the STOP");
  }
  if (clocks == 0) return {kExitOk, "SDA was high, nothing held the bus; sent a STOP\n", ""};
  return {kExitOk,
          "SDA was held low and came free after " + std::to_string(clocks) +
              (clocks == 1 ? " clock" : " clocks") + "; sent a STOP: the bus is free\n",
          ""};
}

}  // namespace tool
