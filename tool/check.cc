#include "tool/check.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "tolvik/bus/check.h"
#include "tolvik/bus/master.h"
#include "tolvik/serial/port.h"
#include "tolvik/serial/skip_unchanged.h"

namespace tool {

namespace {

std::string OnOff(uint8_t word, uint8_t flag) { return (word & flag) != 0 ? "on" : "off"; }

// The calls a bus condition makes, counted on no port at all.
class CountingPort final : public tolvik::serial::Port {
 public:
  void SetBreak(bool) override { ++lines; }
  void SetDtr(bool) override { ++lines; }
  std::optional<uint8_t> ModemStatus() override {
    ++reads;
    return tolvik::serial::kCts;
  }
  int64_t lines = 0;
  int64_t reads = 0;
};

struct ByteCost {
  double written = 0;  // ns a byte written takes, its acknowledge included
  double read = 0;     // ns a byte read takes, the master's acknowledge included
};

// What the port's calls make of a byte: every line call at its time, every status read at its
// own time after the wait for the status to follow the change before it.
ByteCost CostOf(const tolvik::bus::StatusTiming& timing) {
  const auto cost = [&](auto&& byte) {
    CountingPort port;
    // The calls the tool makes, which leaves out those that change nothing.
    tolvik::serial::SkipUnchanged skip(port);
    tolvik::bus::Master master(skip);
    // Inside a transaction, after a byte of its own kind.
    master.I2CStart();
    byte(master);
    port.lines = 0;
    port.reads = 0;
    byte(master);
    return static_cast<double>(port.lines) * static_cast<double>(timing.call) +
           static_cast<double>(port.reads) * static_cast<double>(timing.read + timing.hold);
  };
  ByteCost bytes;
  bytes.written = cost([](tolvik::bus::Master& m) { m.WriteByte(0x55); });
  bytes.read = cost([](tolvik::bus::Master& m) {
    m.ReadByte();
    m.MasterAck();
  });
  return bytes;
}

// A time as a person reads it: "3 us", "0.50 ms", "2.1 s".
std::string Time(double nanos) {
  char text[32];
  if (nanos < 1e6) {
    std::snprintf(text, sizeof text, "%.0f us", nanos / 1e3);
  } else if (nanos < 1e8) {
    std::snprintf(text, sizeof text, "%.2f ms", nanos / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.1f s", nanos / 1e9);
  }
  return text;
}

// A rate to two figures: 5900, 820, 31.
std::string Rate(double per_second) {
  if (per_second >= 100) {
    const double scale = std::pow(10.0, std::floor(std::log10(per_second)) - 1);
    return std::to_string(static_cast<long long>(std::round(per_second / scale) * scale));
  }
  char text[16];
  std::snprintf(text, sizeof text, per_second >= 10 ? "%.0f" : "%.1f", per_second);
  return text;
}

// What the converter does, from the adapter's test: its calls, its status, and the bus they make.
std::string ConverterLines(const tolvik::bus::StatusTiming& timing) {
  std::string out = "Line calls: " + Time(static_cast<double>(timing.call)) +
                    " each, status reads " + Time(static_cast<double>(timing.read)) + "\n";
  if (timing.delay == 0) {
    out += std::string("Status: follows the lines at once") +
           (timing.fresh ? " (read from the lines at the call)" : "") + "\n";
  } else {
    out += "Status: follows the lines " + Time(static_cast<double>(timing.delay)) +
           " late (a copy the converter reports); each status read after a change waits " +
           Time(static_cast<double>(timing.hold)) + "\n";
  }
  const ByteCost bytes = CostOf(timing);
  if (bytes.written > 0 && bytes.read > 0) {
    // A 24c02 read whole: its address, the word address and the read address written, then
    // 256 bytes read.
    const double eeprom = 3 * bytes.written + 256 * bytes.read;
    out += "Bus: the port's calls allow at most " + Rate(1e9 / bytes.written) + " bytes written and " +
           Rate(1e9 / bytes.read) + " bytes read per second; a 256-byte EEPROM read takes " +
           Time(eeprom) + "\n";
  }
  return out;
}

// Whether any address answers the probe i2cdetect makes by default: a quick write, or a byte
// read where a quick write could change an EEPROM's address counter or a write protect.
int Answering(tolvik::Bus& bus) {
  int answering = 0;
  for (uint16_t address = 0x08; address <= 0x77; ++address) {
    const bool read =
        (address >= 0x30 && address <= 0x37) || (address >= 0x50 && address <= 0x5f);
    const bool answered = read ? bus.ReadByte(address).ok() : bus.WriteQuick(address).ok();
    if (answered) ++answering;
    if (bus.failure() != 0) break;
  }
  return answering;
}

}  // namespace

const char kNoneAnswers[] =
    "Addresses: none of 0x08 to 0x77 answers. A converter that ignores break looks exactly "
    "like this (SCL never rises); see docs/converters.md, \"When no address answers\", for how "
    "to tell\n";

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
        fault(CtsStuckOn(tolvik::bus::StuckOnText(*check.measured),
                         check.measured->timing.fresh));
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
  const bool follows = check.cts == tolvik::bus::CtsFollowing::kFollows;
  if (follows) result.out += ConverterLines(bus.status_timing());
  if (check.modem) {
    result.out += "DSR: " + OnOff(*check.modem, tolvik::serial::kDsr) + "\n";
    result.out += "ring: " + OnOff(*check.modem, tolvik::serial::kRing) + "\n";
    result.out += "DCD: " + OnOff(*check.modem, tolvik::serial::kDcd) + "\n";
  }
  if (follows && faults == 0 && bus.failure() == 0) {
    const int answering = Answering(bus);
    if (bus.failure() == 0) {
      result.out += answering == 0 ? std::string(kNoneAnswers)
                                   : "Addresses: " + std::to_string(answering) + " of 0x08 to "
                                         "0x77 answer\n";
    }
  }
  if (faults > 0) {
    result.code = kExitFailed;
    result.err = "Error: the check found " +
                 (faults == 1 ? std::string("a fault") : std::to_string(faults) + " faults") + "\n";
  }
  return result;
}

namespace {

class CheckCommand final : public Command {
 public:
  std::string Action(const std::string& port) const override {
    return "drive SDA and SCL on " + port + " to test the adapter and probe every address";
  }
  int Run(Session& s) const override {
    tolvik::Bus& bus = *s.link.bus();
    return Tell(s, bus, Check(bus));
  }
};

ReadCommand Read(std::span<const std::string> words) {
  if (!words.empty()) {
    return Settled{"Error: check takes no words; '" + words.front() + "' is one too many\n",
                   kExitUsage};
  }
  return std::make_unique<CheckCommand>();
}

}  // namespace

const CommandRow& CheckRow() {
  static const CommandRow row{
      "check", "test the adapter and say what is wrong",
      "Usage: tolvik-i2c [--port PORT] [-y] check\n"
      "  Looks at SDA with the bus idle, drives SDA low and lets it go to see CTS follow\n"
      "  DTR (timing the port's calls and how late its status comes), reads DSR, ring and\n"
      "  DCD, then probes every address as i2cdetect does. A fault is named in words to\n"
      "  act on, and fails the command.\n",
      Read, true};
  return row;
}

}  // namespace tool
