/*
 * Reads the value of one simulated-board option into BoardOptions. ApplyBoardOption picks a helper
 * by the option's name, and each helper returns "" once the value is applied or an error text
 * otherwise. Each helper checks the whole value before it writes, so a refused value changes
 * nothing. --absent and --device exclude each other whichever comes first: a device list makes
 * --absent refused, and a chip already left off makes --device refused.
 */
#include "cli/apply_board_option.h"

#include <charconv>
#include <optional>

#include "cli/device_option.h"
#include "cli/words.h"
#include "tolvik/sim/serial_converter.h"

namespace cli {

namespace {

// The top of the --ain range; the bottom, 0, holds because PlainDecimal takes no sign.
constexpr double kMaxVolts = 4.0;
// What a temperature sensor is rated to measure.
constexpr double kLowestCelsius = -55.0;
constexpr double kHighestCelsius = 125.0;

// Digits with at most one decimal point: no sign, exponent, spaces, inf or nan. The
// character check keeps out what from_chars would take; from_chars must then take it all.
std::optional<double> PlainDecimal(std::string_view text) {
  // A text of dots alone has no digits and is refused. "1.2.3" passes the loop, but from_chars
  // stops at the second dot, so the end check refuses it.
  int digits = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c != '.') {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A single digit from 0 to max.
std::optional<int> Digit(std::string_view text, int max) {
  // Exactly one character: "7" with max 3 and "10" are both refused.
  if (text.size() != 1 || text[0] < '0' || text[0] - '0' > max) return std::nullopt;
  return text[0] - '0';
}

// With --device the board holds exactly the chips given, so there is nothing to leave off.
constexpr char kAbsentWithDevice[] =
    "--device: --absent has no place beside it; give --device for each chip the board is to "
    "hold";

std::string Absent(std::string_view value, tolvik::sim::BoardOptions& options) {
  // Once any --device was given, --absent is refused.
  if (!options.devices.empty()) return kAbsentWithDevice;
  if (value == "expander") {
    options.expander_present = false;
  } else if (value == "converter") {
    options.converter_present = false;
  } else {
    return "--absent: expected expander or converter, got " + cli::Quoted(value);
  }
  return "";
}

std::string Ain(std::string_view value, tolvik::sim::BoardOptions& options) {
  // Splits at the first '='; in "1=2=3" the volts part is "2=3", which PlainDecimal refuses.
  const size_t equals = value.find('=');
  const std::string wrong =
      "--ain: expected CH=VOLTS, CH 0 to 3 and VOLTS 0 to 4, got " + cli::Quoted(value);
  if (equals == std::string_view::npos) return wrong;
  const std::optional<int> channel = Digit(value.substr(0, equals), 3);
  const std::optional<double> volts = PlainDecimal(value.substr(equals + 1));
  if (!channel || !volts || *volts > kMaxVolts) return wrong;
  options.ain[static_cast<size_t>(*channel)] = *volts;
  return "";
}

std::string Pin(std::string_view value, tolvik::sim::BoardOptions& options) {
  // Exactly a digit, '=' and '0'. For example "3=0" sets bit 3 (0x08), and repeating the option
  // ORs in more pins.
  const std::optional<int> pin =
      value.size() == 3 && value.substr(1) == "=0" ? Digit(value.substr(0, 1), 7) : std::nullopt;
  if (!pin) return "--pin: expected N=0 with N 0 to 7, got " + cli::Quoted(value);
  options.pins_held_low = static_cast<uint8_t>(options.pins_held_low | (1u << *pin));
  return "";
}

std::string Lines(std::string_view value, tolvik::sim::BoardOptions& options) {
  // Works on a copy, so "dsr,bogus" sets nothing. An empty value or a trailing comma leaves an
  // empty word, which is refused.
  tolvik::sim::BoardOptions changed = options;
  std::string_view rest = value;
  while (true) {
    const size_t comma = rest.find(',');
    const std::string_view line = rest.substr(0, comma);
    if (line == "dsr") {
      changed.dsr = true;
    } else if (line == "ring") {
      changed.ring = true;
    } else if (line == "dcd") {
      changed.dcd = true;
    } else {
      return "--lines: expected a comma list of dsr, ring, dcd, got " + cli::Quoted(value);
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  options = changed;
  return "";
}

std::string Device(std::string_view value, tolvik::sim::BoardOptions& options) {
  // A chip already left off by --absent makes --device refused.
  if (!options.expander_present || !options.converter_present) return kAbsentWithDevice;
  return AddDevice(value, options.devices);
}

std::string Temperature(std::string_view value, tolvik::sim::BoardOptions& options) {
  // The minus sign is taken off here, because PlainDecimal takes no sign: "-40.5" gives a
  // magnitude of 40.5 and -40.5 °C. A lone "-" is refused.
  const bool below_zero = value.starts_with('-');
  const std::optional<double> magnitude = PlainDecimal(value.substr(below_zero ? 1 : 0));
  const double celsius = magnitude ? (below_zero ? -*magnitude : *magnitude) : 0.0;
  if (!magnitude || celsius < kLowestCelsius || celsius > kHighestCelsius) {
    return "--temperature: expected CELSIUS from -55 to 125, got " + cli::Quoted(value);
  }
  options.temperature = celsius;
  return "";
}

// Digits only, 0 to 1000000 microseconds, as nanoseconds.
std::optional<int64_t> Micros(std::string_view text) {
  constexpr int64_t kMaxMicros = 1'000'000;
  // At most seven digits keeps the value far below the int64 limit before it is compared with
  // kMaxMicros.
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != text.npos) {
    return std::nullopt;
  }
  int64_t value = 0;
  // The result is not checked, because every character is already known to be a digit.
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > kMaxMicros) return std::nullopt;
  // Stored as nanoseconds: "250" becomes 250000.
  return value * 1000;
}

std::string Converter(std::string_view value, tolvik::sim::BoardOptions& options) {
  // The name must be one that FindSerialConverterKind knows; it is stored as given.
  if (tolvik::sim::FindSerialConverterKind(value) == nullptr) {
    return "--converter: expected " + tolvik::sim::SerialConverterKindNames() + ", got " +
           cli::Quoted(value);
  }
  options.serial_converter = value;
  return "";
}

std::string Figure(std::string_view name, std::string_view value,
                   std::optional<int64_t>& figure) {
  const std::optional<int64_t> nanos = Micros(value);
  if (!nanos) return std::string(name) + ": expected 0 to 1000000, got " + cli::Quoted(value);
  figure = nanos;
  return "";
}

}  // namespace

std::string ApplyBoardOption(std::string_view name, std::string_view value,
                             tolvik::sim::BoardOptions& options) {
  if (name == "--absent") return Absent(value, options);
  if (name == "--ain") return Ain(value, options);
  if (name == "--pin") return Pin(value, options);
  if (name == "--lines") return Lines(value, options);
  if (name == "--device") return Device(value, options);
  if (name == "--temperature") return Temperature(value, options);
  if (name == "--converter") return Converter(value, options);
  // Both timing options go through Figure, with the option's name used in the error text.
  if (name == "--call-us") return Figure(name, value, options.serial_call_ns);
  if (name == "--status-us") return Figure(name, value, options.serial_status_ns);
  return "unknown option " + cli::Quoted(name);
}

}  // namespace cli
