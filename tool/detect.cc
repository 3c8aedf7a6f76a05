#include "tool/detect.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "i2cdev/client.h"
#include "i2cdev/place.h"
#include "tool/numbers.h"

namespace tool {

namespace {

// The functionality bits i2cdetect looks at (include/uapi/linux/i2c.h).
constexpr uint64_t kFuncQuick = 0x00010000;
constexpr uint64_t kFuncReadByte = 0x00020000;

enum class Mode { kAuto, kQuick, kRead, kFunc };

struct Request {
  BusWord bus;
  Mode mode = Mode::kAuto;
  int first = 0x08;
  int last = 0x77;
};

constexpr char kUsage[] =
    "Usage: tolvik-i2c detect [-y] [-a] [-q|-r] I2CBUS [FIRST LAST]\n"
    "       tolvik-i2c detect -F I2CBUS\n"
    "       tolvik-i2c detect -l\n"
    "  I2CBUS is a port (COMn, or a device under /dev/) or the number of a bus\n"
    "    tolvik-i2cd serves\n"
    "  If provided, FIRST and LAST limit the probing range.\n";

Settled Wrong(const std::string& error) { return Settled{error + kUsage}; }

struct Function {
  uint64_t value;
  const char* name;
};
constexpr Function kFunctions[] = {
    {0x00000001, "I2C"},
    {0x00010000, "SMBus Quick Command"},
    {0x00040000, "SMBus Send Byte"},
    {0x00020000, "SMBus Receive Byte"},
    {0x00100000, "SMBus Write Byte"},
    {0x00080000, "SMBus Read Byte"},
    {0x00400000, "SMBus Write Word"},
    {0x00200000, "SMBus Read Word"},
    {0x00800000, "SMBus Process Call"},
    {0x02000000, "SMBus Block Write"},
    {0x01000000, "SMBus Block Read"},
    {0x00008000, "SMBus Block Process Call"},
    {0x00000008, "SMBus PEC"},
    {0x08000000, "I2C Block Write"},
    {0x04000000, "I2C Block Read"},
};

class DetectCommand final : public Command {
 public:
  DetectCommand(Request request, bool yes) : r_(std::move(request)), yes_(yes) {}
  const BusWord* bus() const override { return &r_.bus; }

  int Run(Session& s) const override {
    const uint64_t funcs = s.link.functionality();
    if (r_.mode == Mode::kFunc) {
      std::string text = "Functionalities implemented by " + s.file + ":\n";
      for (const Function& f : kFunctions) {
        char line[64];
        std::snprintf(line, sizeof line, "%-32s %s\n", f.name, (funcs & f.value) ? "yes" : "no");
        text += line;
      }
      s.out(text);
      return kExitOk;
    }
    if ((funcs & (kFuncQuick | kFuncReadByte)) == 0) {
      s.err("Error: Bus doesn't support detection commands\n");
      return kExitFailed;
    }
    if (!yes_) {
      const std::string q = std::string(kWarning) + "I will probe file " + s.file +
                            (r_.mode == Mode::kQuick  ? " using quick write commands"
                             : r_.mode == Mode::kRead ? " using receive byte commands"
                                                      : "") +
                            ".\nI will probe address range " + Hex2(r_.first) + "-" +
                            Hex2(r_.last) + ".\nContinue? [Y/n] ";
      // i2cdetect alone takes only Enter, y and Y for yes, whatever follows.
      const std::string answer = s.ask(q);
      if (answer.empty() || (answer[0] != '\n' && answer[0] != 'y' && answer[0] != 'Y')) {
        s.err(kAborting);
        return kExitOk;
      }
    }
    s.out("     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n");
    for (int i = 0; i < 128; i += 16) {
      std::string row = HexDigits(i, 2) + ": ";
      for (int j = 0; j < 16; ++j) {
        const int address = i + j;
        Mode probe = r_.mode;
        if (probe == Mode::kAuto) {
          // A quick write is latched as a write by EEPROMs (0x50-0x5f) and the write-protect
          // addresses of some (0x30-0x37): they are read instead.
          const bool read =
              (address >= 0x30 && address <= 0x37) || (address >= 0x50 && address <= 0x5f);
          probe = read ? Mode::kRead : Mode::kQuick;
        }
        if (address < r_.first || address > r_.last ||
            (probe == Mode::kRead && (funcs & kFuncReadByte) == 0) ||
            (probe == Mode::kQuick && (funcs & kFuncQuick) == 0)) {
          row += "   ";
          continue;
        }
        Chip chip(s.link, static_cast<uint16_t>(address));
        const int res = probe == Mode::kRead ? chip.ReadByte() : chip.WriteQuick(false);
        s.Pass();
        row += res < 0 ? "-- " : HexDigits(address, 2) + " ";
      }
      s.out(row + "\n");
    }
    return kExitOk;
  }

 private:
  Request r_;
  bool yes_;
};

// detect -l: no bus of its own.
class ListCommand final : public Command {
 public:
  int Run(Session& s) const override {
    s.out(ListBuses(i2cdev::DoorDirectory(), "/sys/class/tty"));
    return kExitOk;
  }
};

ReadCommand Read(std::span<const std::string> words) {
  Options options(words);
  Request r;
  // i2cdetect takes no -f.
  SharedOptions shared(/*takes_force=*/false);
  bool list = false;
  while (const std::optional<char> letter = options.Next()) {
    if (shared.Take(*letter)) continue;
    switch (*letter) {
      case 'l':
        list = true;
        break;
      case 'F':
        if (r.mode != Mode::kAuto && r.mode != Mode::kFunc) {
          return Settled{"Error: Different modes specified!\n"};
        }
        r.mode = Mode::kFunc;
        break;
      case 'r':
        if (r.mode == Mode::kQuick) return Settled{"Error: Different modes specified!\n"};
        r.mode = Mode::kRead;
        break;
      case 'q':
        if (r.mode == Mode::kRead) return Settled{"Error: Different modes specified!\n"};
        r.mode = Mode::kQuick;
        break;
      default:
        return Wrong(UnsupportedOption(options.word()));
    }
  }
  if (shared.version) return Settled{VersionLine("detect"), kExitOk};
  if (shared.all) {
    r.first = 0x00;
    r.last = 0x7f;
  }
  if (list) return std::make_unique<ListCommand>();
  const std::span<const std::string> rest = options.rest();
  if (rest.empty()) return Wrong("Error: No i2c-bus specified!\n");
  std::string error;
  const std::optional<BusWord> bus = ReadBusWord(rest[0], error);
  if (!bus) return Wrong(error);
  r.bus = *bus;
  if (rest.size() == 3 && r.mode != Mode::kFunc) {
    const auto limit = [&](const std::string& word, const char* which, int& value) -> std::string {
      char* end = nullptr;
      const long number = std::strtol(word.c_str(), &end, 0);
      if (*end != '\0') return std::string("Error: ") + which + " argment not a number!\n";
      if (number < r.first || number > r.last) {
        return std::string("Error: ") + which + " argument out of range (" + Hex2(r.first) + "-" +
               Hex2(r.last) + ")!\n";
      }
      value = static_cast<int>(number);
      return "";
    };
    if (std::string e = limit(rest[1], "FIRST", r.first); !e.empty()) return Wrong(e);
    if (std::string e = limit(rest[2], "LAST", r.last); !e.empty()) return Wrong(e);
  } else if (rest.size() != 1) {
    return Settled{kUsage};
  }
  return std::make_unique<DetectCommand>(std::move(r), shared.yes);
}

// The name of a serial port's device in /dev: the COMn word for ttyS<n-1>.
std::string PortWord(const std::string& device) {
  if (device.rfind("ttyS", 0) == 0 && device.size() > 4 &&
      device.find_first_not_of("0123456789", 4) == std::string::npos) {
    return "COM" + std::to_string(std::stoul(device.substr(4)) + 1);
  }
  return "/dev/" + device;
}

// Whether /sys/class/tty/<device> stands for a port with hardware behind it: a UART whose
// type is not 0 (PORT_UNKNOWN: the legacy ttyS nodes every PC has), or a USB converter.
bool Present(const std::string& tty_class, const std::string& device) {
  const std::string folder = tty_class + "/" + device;
  if (::access((folder + "/device").c_str(), F_OK) != 0) return false;
  if (device.rfind("ttyS", 0) != 0) return true;
  std::ifstream type(folder + "/type");
  int value = 0;
  return static_cast<bool>(type >> value) && value != 0;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
  }
  return names;
}

// The number in a name such as i2c-12 or ttyUSB3, for ordering them as a person counts.
unsigned long Number(const std::string& name, size_t from) {
  return name.size() > from ? std::strtoul(name.c_str() + from, nullptr, 10) : 0;
}

}  // namespace

std::string ListBuses(const std::string& folder, const std::string& tty_class) {
  std::string text;
  std::vector<uint32_t> buses;
  for (const std::string& name : Entries(folder)) {
    if (name.rfind("i2c-", 0) != 0 || name.size() == 4 ||
        name.find_first_not_of("0123456789", 4) != std::string::npos) {
      continue;
    }
    const unsigned long bus = Number(name, 4);
    if (bus > i2cdev::kMaxBus) continue;
    i2cdev::Hello hello;
    const int fd = i2cdev::Connect(i2cdev::SocketPath(folder, static_cast<uint32_t>(bus)), hello);
    if (fd < 0) continue;
    ::close(fd);
    buses.push_back(static_cast<uint32_t>(bus));
  }
  std::sort(buses.begin(), buses.end());
  char line[160];
  for (const uint32_t bus : buses) {
    std::snprintf(line, sizeof line, "i2c-%u\t%-10s\t%-32s\t%s\n", bus, "i2c", "tolvik-i2cd",
                  "I2C adapter");
    text += line;
  }
  // The serial ports, then the USB converters of either kind, each by its number.
  constexpr const char* kKinds[] = {"ttyS", "ttyUSB", "ttyACM"};
  std::vector<std::tuple<size_t, unsigned long, std::string>> ports;  // kind, number, device
  for (const std::string& name : Entries(tty_class)) {
    for (size_t kind = 0; kind < std::size(kKinds); ++kind) {
      const std::string prefix = kKinds[kind];
      if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() &&
          name.find_first_not_of("0123456789", prefix.size()) == std::string::npos &&
          Present(tty_class, name)) {
        ports.emplace_back(kind, Number(name, prefix.size()), name);
      }
    }
  }
  std::sort(ports.begin(), ports.end());
  for (const auto& [kind, number, device] : ports) {
    std::snprintf(line, sizeof line, "%s\t%-10s\t%-32s\t%s\n", PortWord(device).c_str(), "port",
                  ("/dev/" + device).c_str(), kind == 0 ? "serial port" : "USB serial converter");
    text += line;
  }
  return text;
}

const CommandRow& DetectRow() {
  static const CommandRow row{"detect", "probe a bus for chips, list the buses (i2cdetect)", kUsage,
                              Read};
  return row;
}

}  // namespace tool
