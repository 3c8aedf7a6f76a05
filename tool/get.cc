// get [-f] [-y] [-a] I2CBUS ADDR [REG [MODE [LENGTH]]]: a byte, a register, a word or a block
// read from a chip, as i2cget reads it.
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tool/command.h"
#include "tool/numbers.h"

namespace tool {

namespace {

// kByte covers both mode c and the plain read with no REG; the two are told apart only by whether
// reg is set.
enum class Size { kByte, kByteData, kWordData, kBlockData, kI2cBlockData };

struct Request {
  BusWord bus;
  uint8_t address = 0;
  int reg = -1;  // -1: the chip's current register (no REG given)
  Size size = Size::kByte;
  bool pec = false;
  // Used only by kI2cBlockData, and Read replaces it with LENGTH only in that mode, from 1 to
  // kMaxBlock.
  int length = static_cast<int>(kMaxBlock);
};

constexpr char kUsage[] =
    "Usage: tolvik-i2c get [-f] [-y] [-a] I2CBUS CHIP-ADDRESS [DATA-ADDRESS [MODE [LENGTH]]]\n"
    "  I2CBUS is a port (COMn, or a device under /dev/) or the number of a bus\n"
    "    tolvik-i2cd serves\n"
    "  ADDRESS is an integer (0x08 - 0x77, or 0x00 - 0x7f if -a is given)\n"
    "  MODE is one of:\n"
    "    b (read byte data, default)\n"
    "    w (read word data)\n"
    "    c (write byte/read byte)\n"
    "    s (read SMBus block data)\n"
    "    i (read I2C block data)\n"
    "    Append p for SMBus PEC\n"
    "  LENGTH is the I2C block data length (between 1 and 32, default 32)\n";

// Names the call in the confirmation question. kI2cBlockData never gets here because Confirm words
// that mode itself, so the default covers kWordData.
std::string Using(const Request& r) {
  switch (r.size) {
    case Size::kByte:
      return r.reg < 0 ? "read byte" : "write byte/read byte";
    case Size::kByteData:
      return "read byte data";
    case Size::kBlockData:
      return "read SMBus block data";
    default:
      return "read word data";
  }
}

class GetCommand final : public Command {
 public:
  GetCommand(Request request, bool yes) : r_(std::move(request)), yes_(yes) {}
  const BusWord* bus() const override { return &r_.bus; }

  // A declined question ends with kExitOk, not an error. Every mode except kByte has reg >= 0,
  // because Read sets a MODE only after a REG, so the casts to uint8_t keep the register.
  int Run(Session& s) const override {
    if (!yes_ && !Confirm(s)) return kExitOk;
    Chip chip(s.link, r_.address, r_.pec);
    int result = 0;
    std::vector<uint8_t> block;
    switch (r_.size) {
      case Size::kByte:
        // With a REG, mode c first writes it as the chip's current register. A failed write only
        // warns, and the read is still made.
        if (r_.reg >= 0) {
          if (chip.WriteByte(static_cast<uint8_t>(r_.reg)) < 0) s.err("Warning - write failed\n");
          s.Pass();
        }
        result = chip.ReadByte();
        break;
      case Size::kWordData:
        result = chip.ReadWordData(static_cast<uint8_t>(r_.reg));
        break;
      case Size::kBlockData:
        result = chip.ReadBlockData(static_cast<uint8_t>(r_.reg), block);
        break;
      case Size::kI2cBlockData:
        result = chip.ReadI2cBlockData(static_cast<uint8_t>(r_.reg),
                                       static_cast<uint8_t>(r_.length), block);
        break;
      case Size::kByteData:
        result = chip.ReadByteData(static_cast<uint8_t>(r_.reg));
        break;
    }
    s.Pass();
    // A negative result from any of the calls ends with kExitReadFailed and prints nothing on
    // standard output.
    if (result < 0) {
      s.err("Error: Read failed\n");
      return kExitReadFailed;
    }
    // For the block modes, result is the byte count, so only that many bytes of block are printed.
    // The other modes print result itself: four hex digits for a word (0x1234), two otherwise
    // (0x55).
    if (r_.size == Size::kBlockData || r_.size == Size::kI2cBlockData) {
      s.out(BytesLine(std::span(block.data(), static_cast<size_t>(result))));
    } else {
      s.out(HexN(static_cast<unsigned>(result), r_.size == Size::kWordData ? 4 : 2) + "\n");
    }
    return kExitOk;
  }

 private:
  // Returns false to stop the command: on a refusal, or when the question is declined.
  bool Confirm(Session& s) const {
    std::string q = kWarning;
    bool dont = false;
    // An EEPROM takes a PEC byte as data to write.
    if (r_.address >= 0x50 && r_.address <= 0x57 && r_.pec) {
      s.err(q +
            "STOP! EEPROMs are I2C devices, not SMBus devices. Using PEC\n"
            "on I2C devices may result in unexpected results, such as\n"
            "trashing the contents of EEPROMs. We can't let you do that, sorry.\n");
      return false;
    }
    // Only mode c with a REG writes. With PEC as well, the warning is added and dont is set, which
    // makes the last argument to Continue false.
    if (r_.size == Size::kByte && r_.reg >= 0 && r_.pec) {
      q += "WARNING! All I2C chips and some SMBus chips will interpret a write\n"
           "byte command with PEC as awrite byte data command, effectively writing a\n"
           "value into a register!\n";
      dont = true;
    }
    q += "I will read from device file " + s.file + ", chip address " + Hex2(r_.address) + ", ";
    q += r_.reg < 0 ? "current data\naddress" : "data address\n" + Hex2(r_.reg);
    if (r_.size == Size::kI2cBlockData) {
      q += ", " + std::to_string(r_.length) + (r_.length > 1 ? " bytes" : " byte") +
           " using read I2C block data.\n";
    } else {
      q += ", using " + Using(r_) + ".\n";
    }
    if (r_.pec) q += "PEC checking enabled.\n";
    return Continue(s, q, !dont);
  }

  Request r_;
  bool yes_;
};

// Turns get's words into a GetCommand, or into a Settled outcome carrying an error and the usage.
// Options come first; -f is accepted but changes nothing here.
ReadCommand Read(std::span<const std::string> words) {
  Options options(words);
  SharedOptions shared(/*takes_force=*/true);
  while (const std::optional<char> letter = options.Next()) {
    if (!shared.Take(*letter)) return Settled{UnsupportedOption(options.word()) + kUsage};
  }
  // -V is answered before the positional words are looked at, so it works even without a bus or
  // address.
  if (shared.version) return Settled{VersionLine("get"), kExitOk};
  const bool all = shared.all;
  const std::span<const std::string> rest = options.rest();
  if (rest.size() < 2) return Settled{kUsage};
  Request r;
  std::string error;
  const std::optional<BusWord> bus = ReadBusWord(rest[0], error);
  if (!bus) return Settled{error + kUsage};
  r.bus = *bus;
  const std::optional<uint8_t> address = ReadChipAddress(rest[1], all, error);
  if (!address) return Settled{error + kUsage};
  r.address = *address;
  // Giving REG alone moves the default from read byte to read byte data; REG must be 0 to 0xff.
  if (rest.size() > 2) {
    r.size = Size::kByteData;
    const std::optional<long> reg = WholeNumber(rest[2]);
    if (!reg || *reg < 0 || *reg > 0xff)
      return Settled{"Error: Data address invalid!\n" + std::string(kUsage)};
    r.reg = static_cast<int>(*reg);
  }
  if (rest.size() > 3) {
    const std::string& mode = rest[3];
    // Only the first letter picks the mode, and only a 'p' in second place adds PEC. Letters
    // beyond those are not looked at, and an empty MODE is invalid; "wp", for example, reads a
    // word with PEC.
    switch (mode.empty() ? '\0' : mode[0]) {
      case 'b':
        r.size = Size::kByteData;
        break;
      case 'w':
        r.size = Size::kWordData;
        break;
      case 'c':
        r.size = Size::kByte;
        break;
      case 's':
        r.size = Size::kBlockData;
        break;
      case 'i':
        r.size = Size::kI2cBlockData;
        break;
      default:
        return Settled{"Error: Invalid mode!\n" + std::string(kUsage)};
    }
    r.pec = mode.size() > 1 && mode[1] == 'p';
    if (r.size == Size::kI2cBlockData && r.pec) {
      return Settled{"Error: PEC not supported for I2C block data!\n" + std::string(kUsage)};
    }
  }
  // LENGTH is refused unless MODE is i. For example, "get 1 0x50 0x10 i 8" reads 8 bytes starting
  // at register 0x10.
  if (rest.size() > 4) {
    if (r.size != Size::kI2cBlockData) {
      return Settled{"Error: Length only valid for I2C block data!\n" + std::string(kUsage)};
    }
    const std::optional<long> length = WholeNumber(rest[4]);
    if (!length || *length < 1 || *length > static_cast<long>(kMaxBlock)) {
      return Settled{"Error: Length invalid!\n" + std::string(kUsage)};
    }
    r.length = static_cast<int>(*length);
  }
  return std::make_unique<GetCommand>(std::move(r), shared.yes);
}

}  // namespace

// One static row, built on the first call, that ties get's name, summary and usage to Read.
const CommandRow& GetRow() {
  static const CommandRow row{"get", "read a byte, a word or a block from a chip (i2cget)", kUsage,
                              Read};
  return row;
}

}  // namespace tool
