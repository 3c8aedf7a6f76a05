// dump [-f] [-y] [-r FIRST-LAST] [-a] I2CBUS ADDR [MODE [BANK [BANKREG]]]: a chip's registers
// as hex and characters, a row at a time as i2cdump shows them.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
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
  Size size = Size::kByteData;
  bool pec = false;
  bool even = false;  // W: words at even registers only
  int bank = 0;
  int bankreg = 0x4e;
  bool range_given = false;
  int first = 0x00;
  int last = 0xff;
};

constexpr char kUsage[] =
    "Usage: tolvik-i2c dump [-f] [-y] [-r first-last] [-a] I2CBUS ADDRESS [MODE [BANK "
    "[BANKREG]]]\n"
    "  I2CBUS is a port (COMn, or a device under /dev/) or the number of a bus\n"
    "    tolvik-i2cd serves\n"
    "  ADDRESS is an integer (0x08 - 0x77, or 0x00 - 0x7f if -a is given)\n"
    "  MODE is one of:\n"
    "    b (byte, default)\n"
    "    w (word)\n"
    "    W (word on even register addresses)\n"
    "    s (SMBus block, deprecated)\n"
    "    i (I2C block)\n"
    "    c (consecutive byte)\n"
    "    Append p for SMBus PEC\n";

Settled Wrong(const std::string& error) { return Settled{error + kUsage}; }

const char* ModeName(Size size) {
  switch (size) {
    case Size::kBlockData:
      return "smbus block";
    case Size::kI2cBlockData:
      return "i2c block";
    case Size::kByte:
      return "byte consecutive read";
    case Size::kByteData:
      return "byte";
    default:
      return "word";
  }
}

class DumpCommand final : public Command {
 public:
  // notice: said on standard error as the words are read.
  DumpCommand(Request request, bool yes, std::string notice)
      : r_(std::move(request)), yes_(yes), notice_(std::move(notice)) {}
  const BusWord* bus() const override { return &r_.bus; }
  std::string Notice() const override { return notice_; }

  int Run(Session& s) const override {
    if (!yes_ && !Confirm(s)) return kExitOk;
    Chip chip(s.link, r_.address, r_.pec);
    int old_bank = 0;
    const bool banked = r_.bank != 0 && r_.size != Size::kBlockData;
    // A bank register as some hardware monitors have one: the bank in its low nibble, the
    // rest of it kept, and the old bank put back at the end.
    if (banked) {
      int res = chip.ReadByteData(static_cast<uint8_t>(r_.bankreg));
      s.Pass();
      if (res >= 0) {
        old_bank = res;
        res = chip.WriteByteData(static_cast<uint8_t>(r_.bankreg),
                                 static_cast<uint8_t>(r_.bank | (old_bank & 0xf0)));
        s.Pass();
      }
      if (res < 0) {
        s.err("Error: Bank switching failed\n");
        return kExitFailed;
      }
    }
    const int code =
        (r_.size != Size::kWordData || r_.even) ? ByteGrid(s, chip) : WordGrid(s, chip);
    if (code != kExitOk) return code;
    if (banked) {
      chip.WriteByteData(static_cast<uint8_t>(r_.bankreg), static_cast<uint8_t>(old_bank));
      s.Pass();
    }
    return kExitOk;
  }

 private:
  bool Confirm(Session& s) const {
    std::string q = kWarning;
    q += "I will probe file " + s.file + ", address " + HexLoose(r_.address) + ", mode " +
         ModeName(r_.size) + "\n";
    if (r_.pec) q += "PEC checking enabled.\n";
    if (r_.even) q += "Only probing even register addresses.\n";
    if (r_.bank != 0) {
      q += r_.size == Size::kBlockData
               ? "Using command " + Hex2(static_cast<unsigned>(r_.bank)) + ".\n"
               : "Probing bank " + std::to_string(r_.bank) + " using bank register " +
                     Hex2(static_cast<unsigned>(r_.bankreg)) + ".\n";
    }
    if (r_.range_given) {
      q += "Probe range limited to " + Hex2(static_cast<unsigned>(r_.first)) + "-" +
           Hex2(static_cast<unsigned>(r_.last)) + ".\n";
    }
    return Continue(s, q, true);
  }

  // "0x%x".
  static std::string HexLoose(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
  }

  int ByteGrid(Session& s, Chip& chip) const {
    // Each register's byte, or the read's -errno.
    // One more than the registers: a word read at the last one fills in the one after it.
    std::array<int, 257> block{};
    int first = r_.first;
    int last = r_.last;
    int block_length = 0;  // s: the count the chip gave
    if (r_.size == Size::kBlockData || r_.size == Size::kI2cBlockData) {
      std::array<uint8_t, 288> bytes{};
      int res = 0;
      if (r_.size == Size::kBlockData) {
        std::vector<uint8_t> got;
        res = chip.ReadBlockData(static_cast<uint8_t>(r_.bank), got);
        s.Pass();
        std::copy(got.begin(), got.end(), bytes.begin());
        block_length = res;
        last = res - 1;
      } else {
        int step = 0;
        for (res = first; res <= last; res += step) {
          std::vector<uint8_t> got;
          step = chip.ReadI2cBlockData(static_cast<uint8_t>(res), kMaxBlock, got);
          s.Pass();
          if (step <= 0) {
            res = step;
            break;
          }
          std::copy(got.begin(), got.end(), bytes.begin() + res);
        }
      }
      if (res <= 0) {
        s.err("Error: Block read failed, return code " + std::to_string(res) + "\n");
        return kExitFailed;
      }
      for (int i = first; i <= last; ++i) block[i] = bytes[i];
    }
    if (r_.size == Size::kByte) {
      const int res = chip.WriteByte(static_cast<uint8_t>(first));
      s.Pass();
      if (res != 0) {
        s.err("Error: Write start address failed, return code " + std::to_string(res) + "\n");
        return kExitFailed;
      }
    }
    const bool words = r_.size == Size::kWordData;
    s.out("     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n");
    for (int i = 0; i < 256; i += 16) {
      if (r_.size == Size::kBlockData && i >= block_length) break;
      if (i / 16 < first / 16) continue;
      if (i / 16 > last / 16) break;
      std::string row = HexDigits(i, 2) + ": ";
      for (int j = 0; j < 16; ++j) {
        const int reg = i + j;
        if (reg < first || reg > last) {
          row += "   ";
          if (words) {
            row += "   ";
            ++j;
          }
          continue;
        }
        int res = 0;
        switch (r_.size) {
          case Size::kByteData:
            block[reg] = res = chip.ReadByteData(static_cast<uint8_t>(reg));
            s.Pass();
            break;
          case Size::kWordData:
            res = chip.ReadWordData(static_cast<uint8_t>(reg));
            s.Pass();
            block[reg] = res < 0 ? res : res & 0xff;
            block[reg + 1] = res < 0 ? res : res >> 8;
            break;
          case Size::kByte:
            block[reg] = res = chip.ReadByte();
            s.Pass();
            break;
          default:
            res = block[reg];
            break;
        }
        if (r_.size == Size::kBlockData && reg >= block_length) {
          row += "   ";
        } else if (res < 0) {
          row += words ? "XX XX " : "XX ";
        } else {
          row += HexDigits(block[reg], 2) + " ";
          if (words) row += HexDigits(block[reg + 1], 2) + " ";
        }
        if (words) ++j;
      }
      row += "   ";
      for (int j = 0; j < 16; ++j) {
        const int reg = i + j;
        if (r_.size == Size::kBlockData && reg >= block_length) break;
        if (reg < first || reg > last) {
          row += ' ';
          continue;
        }
        row += Shown(block[reg]);
      }
      s.out(row + "\n");
    }
    return kExitOk;
  }

  int WordGrid(Session& s, Chip& chip) const {
    s.out("     0,8  1,9  2,a  3,b  4,c  5,d  6,e  7,f\n");
    for (int i = 0; i < 256; i += 8) {
      if (i / 8 < r_.first / 8) continue;
      if (i / 8 > r_.last / 8) break;
      std::string row = HexDigits(i, 2) + ": ";
      for (int j = 0; j < 8; ++j) {
        const int reg = i + j;
        if (reg < r_.first || reg > r_.last) {
          row += "     ";
          continue;
        }
        const int res = chip.ReadWordData(static_cast<uint8_t>(reg));
        s.Pass();
        row += res < 0 ? "XXXX " : HexDigits(res & 0xffff, 4) + " ";
      }
      s.out(row + "\n");
    }
    return kExitOk;
  }

  // A register as a character: the read failed (X), erased or cleared (.), one that cannot be
  // shown (?), or itself: the first two stand out from each other in a memory chip's dump.
  static char Shown(int value) {
    if (value < 0) return 'X';
    const int byte = value & 0xff;
    if (byte == 0x00 || byte == 0xff) return '.';
    if (byte < 32 || byte >= 127) return '?';
    return static_cast<char>(byte);
  }

  Request r_;
  bool yes_;
  std::string notice_;
};

ReadCommand Read(std::span<const std::string> words) {
  Options options(words);
  SharedOptions shared(/*takes_force=*/true);
  std::optional<std::string> range;
  bool range_asked = false;
  while (const std::optional<char> letter = options.Next()) {
    if (*letter == 'r') {
      range_asked = true;
      range = options.Value();
    } else if (!shared.Take(*letter)) {
      return Wrong(UnsupportedOption(options.word()));
    }
  }
  if (shared.version) return Settled{VersionLine("dump"), kExitOk};
  const bool all = shared.all;
  const std::span<const std::string> rest = options.rest();
  if (rest.empty()) return Wrong("Error: No i2c-bus specified!\n");
  Request r;
  std::string error;
  const std::optional<BusWord> bus = ReadBusWord(rest[0], error);
  if (!bus) return Wrong(error);
  r.bus = *bus;
  if (rest.size() < 2) return Wrong("Error: No address specified!\n");
  const std::optional<uint8_t> address = ReadChipAddress(rest[1], all, error);
  if (!address) return Wrong(error);
  r.address = *address;

  // What i2cdump says as it reads the mode, before anything that may be wrong after it.
  std::string notice = "No size specified (using byte-data access)\n";
  if (rest.size() >= 3) {
    notice.clear();
    const std::string& mode = rest[2];
    const bool p = mode.size() > 1 && mode[1] == 'p';
    switch (mode.empty() ? '\0' : mode[0]) {
      case 'b':
        r.size = Size::kByteData;
        r.pec = p;
        break;
      case 'w':
        r.size = Size::kWordData;
        r.pec = p;
        break;
      case 'W':
        r.size = Size::kWordData;
        r.even = true;
        break;
      case 's':
        r.size = Size::kBlockData;
        r.pec = p;
        notice = "SMBus block mode is deprecated, please use i2cget instead\n";
        break;
      case 'c':
        r.size = Size::kByte;
        r.pec = p;
        break;
      default:
        if (mode != "i") return Wrong("Error: Invalid mode!\n");
        r.size = Size::kI2cBlockData;
        break;
    }
  }
  const std::string& said = notice;
  const auto refused = [&said](const std::string& error) { return Wrong(said + error); };

  if (rest.size() > 3) {
    const std::optional<long> bank = WholeNumber(rest[3]);
    if (!bank || r.size == Size::kI2cBlockData) return refused("Error: Invalid bank number!\n");
    if ((r.size == Size::kByteData || r.size == Size::kWordData) && (*bank < 0 || *bank > 15)) {
      return refused("Error: bank out of range!\n");
    }
    if (r.size == Size::kBlockData && (*bank < 0 || *bank > 0xff)) {
      return refused("Error: block command out of range!\n");
    }
    r.bank = static_cast<int>(*bank);
    if (rest.size() > 4) {
      const std::optional<long> bankreg = WholeNumber(rest[4]);
      if (!bankreg || r.size == Size::kBlockData) {
        return refused("Error: Invalid bank register number!\n");
      }
      if (*bankreg < 0 || *bankreg > 0xff) return refused("Error: bank out of range (0-0xff)!\n");
      r.bankreg = static_cast<int>(*bankreg);
    }
  }

  if (range_asked) {
    // As i2cdump says a range it cannot take: without the usage.
    const Settled invalid{said + "Error: Invalid range parameter!\n"};
    if (!range) return invalid;
    const char* text = range->c_str();
    char* dash = nullptr;
    const long first = std::strtol(text, &dash, 0);
    if (dash == text || *dash != '-' || first < 0 || first > 0xff) return invalid;
    ++dash;
    char* end = nullptr;
    const long last = std::strtol(dash, &end, 0);
    if (end == dash || *end != '\0' || last < first || last > 0xff) return invalid;
    r.range_given = true;
    r.first = static_cast<int>(first);
    r.last = static_cast<int>(last);
    const bool fits = r.size == Size::kByte || r.size == Size::kByteData ||
                      r.size == Size::kI2cBlockData ||
                      (r.size == Size::kWordData && (!r.even || (first % 2 == 0 && last % 2 == 1)));
    if (!fits) return Settled{said + "Error: Range parameter not compatible with selected mode!\n"};
  }
  return std::make_unique<DumpCommand>(std::move(r), shared.yes, said);
}

}  // namespace

const CommandRow& DumpRow() {
  static const CommandRow row{"dump", "show a chip's registers (i2cdump)", kUsage, Read};
  return row;
}

}  // namespace tool
