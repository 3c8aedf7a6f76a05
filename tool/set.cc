// set [-f] [-y] [-m MASK] [-r] [-a] I2CBUS ADDR REG [VALUE]... [MODE]: a byte, a word or a
// block written to a chip, as i2cset writes it.
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tool/command.h"
#include "tool/numbers.h"

namespace tool {

namespace {

enum class Size { kByte, kByteData, kWordData, kBlockData, kI2cBlockData };

struct Request {
  BusWord bus;
  uint8_t address = 0;
  uint8_t reg = 0;  // with kByte, the byte sent
  Size size = Size::kByteData;
  bool pec = false;
  int value = -1;  // kByteData and kWordData
  std::vector<uint8_t> block;
  int mask = 0;  // 0: none
  bool readback = false;
};

constexpr char kUsage[] =
    "Usage: tolvik-i2c set [-f] [-y] [-m MASK] [-r] [-a] I2CBUS CHIP-ADDRESS DATA-ADDRESS "
    "[VALUE] ... [MODE]\n"
    "  I2CBUS is a port (COMn, or a device under /dev/) or the number of a bus\n"
    "    tolvik-i2cd serves\n"
    "  ADDRESS is an integer (0x08 - 0x77, or 0x00 - 0x7f if -a is given)\n"
    "  MODE is one of:\n"
    "    c (byte, no value)\n"
    "    b (byte data, default)\n"
    "    w (word data)\n"
    "    i (I2C block data)\n"
    "    s (SMBus block data)\n"
    "    Append p for SMBus PEC\n";

Settled Wrong(const std::string& error) { return Settled{error + kUsage}; }

int Digits(Size size) { return size == Size::kWordData ? 4 : 2; }

class SetCommand final : public Command {
 public:
  SetCommand(Request request, bool yes) : r_(std::move(request)), yes_(yes) {}
  const BusWord* bus() const override { return &r_.bus; }

  int Run(Session& s) const override {
    if (!yes_ && !Confirm(s)) return kExitOk;
    int value = r_.value;
    if (r_.mask != 0) {
      // The old value is read without PEC, as i2cset reads it.
      Chip plain(s.link, r_.address);
      const int old = r_.size == Size::kByte       ? plain.ReadByte()
                      : r_.size == Size::kWordData ? plain.ReadWordData(r_.reg)
                                                   : plain.ReadByteData(r_.reg);
      s.Pass();
      if (old < 0) {
        s.err("Error: Failed to read old value\n");
        return kExitFailed;
      }
      value = (value & r_.mask) | (old & ~r_.mask);
      if (!yes_) {
        const int d = Digits(r_.size);
        const std::string q = "Old value " + HexN(static_cast<unsigned>(old), d) + ", write mask " +
                              HexN(static_cast<unsigned>(r_.mask), d) + ", will write " +
                              HexN(static_cast<unsigned>(value), d) + "\n";
        if (!Continue(s, q, true)) return kExitOk;
      }
    }
    Chip chip(s.link, r_.address, r_.pec);
    int result = 0;
    switch (r_.size) {
      case Size::kByte:
        result = chip.WriteByte(static_cast<uint8_t>(value));
        break;
      case Size::kWordData:
        result = chip.WriteWordData(r_.reg, static_cast<uint16_t>(value));
        break;
      case Size::kBlockData:
        result = chip.WriteBlockData(r_.reg, r_.block);
        break;
      case Size::kI2cBlockData:
        result = chip.WriteI2cBlockData(r_.reg, r_.block);
        break;
      case Size::kByteData:
        result = chip.WriteByteData(r_.reg, static_cast<uint8_t>(value));
        break;
    }
    s.Pass();
    if (result < 0) {
      s.err("Error: Write failed\n");
      return kExitFailed;
    }
    if (!r_.readback) return kExitOk;
    // Read back without PEC, which i2cset clears after the write.
    Chip plain(s.link, r_.address);
    const int back = r_.size == Size::kByte       ? plain.ReadByte()
                     : r_.size == Size::kWordData ? plain.ReadWordData(r_.reg)
                                                  : plain.ReadByteData(r_.reg);
    s.Pass();
    const int d = Digits(r_.size);
    if (back < 0) {
      s.out("Warning - readback failed\n");
    } else if (back != value) {
      s.out("Warning - data mismatch - wrote " + HexN(static_cast<unsigned>(value), d) +
            ", read back " + HexN(static_cast<unsigned>(back), d) + "\n");
    } else {
      s.out("Value " + HexN(static_cast<unsigned>(value), d) + " written, readback matched\n");
    }
    return kExitOk;
  }

 private:
  bool Confirm(Session& s) const {
    std::string q = kWarning;
    const bool dont = r_.address >= 0x50 && r_.address <= 0x57;
    if (dont) {
      q += "DANGEROUS! Writing to a serial EEPROM on a memory DIMM\n"
           "may render your memory USELESS and make your system UNBOOTABLE!\n";
    }
    q += "I will write to device file " + s.file + ", chip address " + Hex2(r_.address) + ",\n";
    if (r_.size != Size::kByte) q += "data address " + Hex2(r_.reg) + ", ";
    if (r_.size == Size::kBlockData || r_.size == Size::kI2cBlockData) {
      q += "data";
      for (const uint8_t byte : r_.block) q += " " + Hex2(byte);
      q += std::string(", mode ") + (r_.size == Size::kBlockData ? "smbus block" : "i2c block") +
           ".\n";
    } else {
      q += "data " + Hex2(static_cast<unsigned>(r_.value)) + (r_.mask != 0 ? " (masked)" : "") +
           ", mode " + (r_.size == Size::kWordData ? "word" : "byte") + ".\n";
    }
    if (r_.pec) q += "PEC checking enabled.\n";
    return Continue(s, q, !dont);
  }

  Request r_;
  bool yes_;
};

ReadCommand Read(std::span<const std::string> words) {
  Options options(words);
  SharedOptions shared(/*takes_force=*/true);
  bool readback = false;
  std::optional<std::string> mask_word;
  while (const std::optional<char> letter = options.Next()) {
    if (*letter == 'm') {
      mask_word = options.Value();
    } else if (*letter == 'r') {
      readback = true;
    } else if (!shared.Take(*letter)) {
      return Wrong(UnsupportedOption(options.word()));
    }
  }
  if (shared.version) return Settled{VersionLine("set"), kExitOk};
  const bool all = shared.all;
  const std::span<const std::string> rest = options.rest();
  if (rest.size() < 3) return Settled{kUsage};
  Request r;
  r.readback = readback;
  std::string error;
  const std::optional<BusWord> bus = ReadBusWord(rest[0], error);
  if (!bus) return Wrong(error);
  r.bus = *bus;
  const std::optional<uint8_t> address = ReadChipAddress(rest[1], all, error);
  if (!address) return Wrong(error);
  r.address = *address;
  const std::optional<long> reg = WholeNumber(rest[2]);
  if (!reg || *reg < 0 || *reg > 0xff) return Wrong("Error: Data address invalid!\n");
  r.reg = static_cast<uint8_t>(*reg);

  if (rest.size() == 3) {
    r.size = Size::kByte;  // no value: the data address is the byte sent
  } else if (rest.size() == 4) {
    if (rest[3] == "c" || rest[3] == "cp") {
      r.size = Size::kByte;
      r.pec = rest[3] == "cp";
    } else {
      r.size = Size::kByteData;
    }
  } else {
    const std::string& mode = rest.back();
    const bool known_length = mode.size() == 1 || (mode.size() == 2 && mode[1] == 'p');
    if (!known_length) return Wrong("Error: Invalid mode '" + mode + "'!\n");
    switch (mode[0]) {
      case 'b':
        r.size = Size::kByteData;
        break;
      case 'w':
        r.size = Size::kWordData;
        break;
      case 's':
        r.size = Size::kBlockData;
        break;
      case 'i':
        r.size = Size::kI2cBlockData;
        break;
      default:
        return Wrong("Error: Invalid mode '" + mode + "'!\n");
    }
    r.pec = mode.size() == 2;
    if (r.size == Size::kBlockData || r.size == Size::kI2cBlockData) {
      if (r.pec && r.size == Size::kI2cBlockData) {
        return Wrong("Error: PEC not supported for I2C block writes!\n");
      }
      if (mask_word) return Wrong("Error: Mask not supported for block writes!\n");
      if (rest.size() > kMaxBlock + 4) return Wrong("Error: Too many arguments!\n");
    } else if (rest.size() != 5) {
      return Wrong("Error: Too many arguments!\n");
    }
  }

  switch (r.size) {
    case Size::kByte:
      r.value = r.reg;
      break;
    case Size::kByteData:
    case Size::kWordData: {
      const std::optional<long> value = WholeNumber(rest[3]);
      if (!value || *value < 0) return Wrong("Error: Data value invalid!\n");
      if ((r.size == Size::kByteData && *value > 0xff) || *value > 0xffff) {
        return Wrong("Error: Data value out of range!\n");
      }
      r.value = static_cast<int>(*value);
      break;
    }
    case Size::kBlockData:
    case Size::kI2cBlockData:
      for (size_t i = 3; i + 1 < rest.size(); ++i) {
        const std::optional<long> value = WholeNumber(rest[i]);
        if (!value || *value < 0) return Wrong("Error: Data value invalid!\n");
        if (*value > 0xff) return Wrong("Error: Data value out of range!\n");
        r.block.push_back(static_cast<uint8_t>(*value));
      }
      break;
  }

  if (mask_word) {
    const std::optional<long> mask = WholeNumber(*mask_word);
    if (!mask || *mask == 0) return Wrong("Error: Data value mask invalid!\n");
    if (((r.size == Size::kByte || r.size == Size::kByteData) && *mask > 0xff) || *mask > 0xffff) {
      return Wrong("Error: Data value mask out of range!\n");
    }
    r.mask = static_cast<int>(*mask);
  }
  return std::make_unique<SetCommand>(std::move(r), shared.yes);
}

}  // namespace

const CommandRow& SetRow() {
  static const CommandRow row{"set", "write a byte, a word or a block to a chip (i2cset)", kUsage,
                              Read};
  return row;
}

}  // namespace tool
