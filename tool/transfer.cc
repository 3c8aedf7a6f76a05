// transfer [-f] [-y] [-v] [-a] I2CBUS DESC [DATA]...: messages joined by repeated STARTs under
// one STOP, as i2ctransfer sends them (tool/desc.h says how they are written).
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tool/command.h"
#include "tool/desc.h"
#include "tool/numbers.h"

namespace tool {

namespace {

constexpr char kUsage[] =
    "Usage: tolvik-i2c transfer [-f] [-y] [-v] [-V] [-a] I2CBUS DESC [DATA] [DESC [DATA]]...\n"
    "  I2CBUS is a port (COMn, or a device under /dev/) or the number of a bus\n"
    "    tolvik-i2cd serves\n"
    "  DESC describes the transfer in the form: {r|w}LENGTH[@address]\n"
    "    1) read/write-flag 2) LENGTH (range 0-65535, or '?')\n"
    "    3) I2C address (use last one if omitted)\n"
    "  DATA are LENGTH bytes for a write message. They can be shortened by a suffix:\n"
    "    = (keep value constant until LENGTH)\n"
    "    + (increase value by 1 until LENGTH)\n"
    "    - (decrease value by 1 until LENGTH)\n"
    "    p (use pseudo random generator until LENGTH with value as seed)\n\n"
    "Example (bus 0, read 8 byte at offset 0x64 from EEPROM at 0x50):\n"
    "  # tolvik-i2c transfer 0 w1@0x50 0x64 r8\n"
    "Example (same EEPROM, at offset 0x42 write 0xff 0xfe ... 0xf0):\n"
    "  # tolvik-i2c transfer 0 w17@0x50 0x42 0xff-\n";

constexpr uint64_t kFuncI2c = 0x00000001;

// The messages as i2ctransfer prints them: with header, "msg 0: addr 0x50, write, len 1, buf
// 0x64"; with the bytes, each message's alone.
std::string Messages(std::span<const Message> messages, bool header, bool reads, bool writes) {
  std::string text;
  for (size_t i = 0; i < messages.size(); ++i) {
    const Message& m = messages[i];
    const bool read = m.read();
    const bool receive_length = (m.flags & tolvik::kReceiveLength) != 0;
    const bool bytes = (read && reads) || (!read && writes);
    size_t length = m.data.size();
    if (receive_length) length = m.data.empty() ? 0 : m.data[0] + 1u;
    length = std::min(length, m.data.size());
    if (header) {
      text += "msg " + std::to_string(i) + ": addr " + Hex2(m.address) + ", " +
              (read ? "read" : "write") + ", len ";
      text += !receive_length || reads ? std::to_string(length) : "TBD";
    }
    if (length > 0 && bytes) {
      if (header) text += ", buf ";
      text += BytesLine(std::span(m.data.data(), length));
    } else if (header) {
      text += "\n";
    }
  }
  return text;
}

class TransferCommand final : public Command {
 public:
  TransferCommand(BusWord bus, std::vector<Message> messages, bool yes, bool verbose)
      : bus_(std::move(bus)), messages_(std::move(messages)), yes_(yes), verbose_(verbose) {}
  const BusWord* bus() const override { return &bus_; }

  int Run(Session& s) const override {
    if ((s.link.functionality() & kFuncI2c) == 0) {
      s.err("Error: Adapter does not have I2C transfers capability\n");
      return kExitFailed;
    }
    if (!yes_) {
      const std::string q = std::string(kWarning) +
                            "I will send the following messages to device file " + s.file + ":\n" +
                            Messages(messages_, true, false, true);
      if (!Continue(s, q, false)) return kExitOk;
    }
    std::vector<Message> sent = messages_;
    const int done = Transfer(s.link, sent);
    s.Pass();
    if (done < 0) {
      s.err("Error: Sending messages failed: " + std::string(std::strerror(-done)) + "\n");
      return kExitFailed;
    }
    if (static_cast<size_t>(done) < sent.size()) {
      s.err("Warning: only " + std::to_string(done) + "/" + std::to_string(sent.size()) +
            " messages were sent\n");
    }
    s.out(Messages(std::span(sent.data(), static_cast<size_t>(done)), verbose_, true, verbose_));
    return kExitOk;
  }

 private:
  BusWord bus_;
  std::vector<Message> messages_;
  bool yes_;
  bool verbose_;
};

ReadCommand Read(std::span<const std::string> words) {
  Options options(words);
  SharedOptions shared(/*takes_force=*/true);
  bool verbose = false;
  while (const std::optional<char> letter = options.Next()) {
    if (*letter == 'v') {
      verbose = true;
    } else if (!shared.Take(*letter)) {
      return Settled{UnsupportedOption(options.word()) + kUsage};
    }
  }
  if (shared.version) return Settled{VersionLine("transfer"), kExitOk};
  const std::span<const std::string> rest = options.rest();
  if (rest.empty()) return Settled{kUsage};
  std::string error;
  // i2ctransfer says a bus it cannot find without its usage.
  const std::optional<BusWord> bus = ReadBusWord(rest[0], error);
  if (!bus) return Settled{error};
  std::vector<Message> messages;
  if (std::string refused = ParseTransfer(rest.subspan(1), shared.all, messages);
      !refused.empty()) {
    return Settled{refused};
  }
  return std::make_unique<TransferCommand>(*bus, std::move(messages), shared.yes, verbose);
}

}  // namespace

const CommandRow& TransferRow() {
  static const CommandRow row{"transfer", "send messages under one STOP (i2ctransfer)", kUsage,
                              Read};
  return row;
}

}  // namespace tool
