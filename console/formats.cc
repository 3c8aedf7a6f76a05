/*
 * Formats the console rows: right-aligned fields, whole numbers, and voltages with two decimals.
 * Voltage rounds from the exact decimal digits that to_chars writes, so a decimal half always goes
 * up. The row functions join these pieces into fixed layouts.
 */
#include "console/formats.h"

#include <array>
#include <charconv>
#include <cmath>

namespace console {

namespace {

// Hundredths, halves upward, from the plain decimal digits of a non-negative number.
std::string RoundToHundredths(std::string_view digits) {
  const size_t point = digits.find('.');
  const std::string_view whole = digits.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
  std::string kept(whole);
  // For example, "2.5" gives whole "2" and fraction "5", so kept is "250". "7", which has no
  // point, gives "700".
  for (size_t i = 0; i < 2; ++i) kept += i < fraction.size() ? fraction[i] : '0';
  // The first dropped digit decides alone: 5 followed by nothing is the half, and goes up.
  if (fraction.size() > 2 && fraction[2] >= '5') {
    // The carry runs leftward over 9s. "1.995" keeps "199" and becomes "200", that is "2.00".
    // "9.996" keeps "999", every digit turns to 0, and a leading 1 gives "10.00".
    size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[i - 1];
    }
  }
  // The point goes before the last two digits, which are always the hundredths.
  kept.insert(kept.size() - 2, ".");
  return kept;
}

}  // namespace

std::string Field(std::string_view text, int width) {
  std::string field;
  // Text longer than width is never cut, and a width of 0 adds no padding.
  if (width > 0 && text.size() < static_cast<size_t>(width)) {
    field.assign(static_cast<size_t>(width) - text.size(), ' ');
  }
  field += text;
  return field;
}

std::string Decimal(long value, int width) { return Field(std::to_string(value), width); }

std::string Voltage(double volts) {
  // Wide enough for the longest fixed form of any double (the smallest subnormal).
  std::array<char, 400> buffer;
  // Infinity and NaN take to_chars' shortest form, padded to four characters.
  if (!std::isfinite(volts)) {
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), volts).ptr;
    return Field(std::string_view(buffer.data(), static_cast<size_t>(end - buffer.data())), 4);
  }
  // The magnitude is formatted, and the sign is added back below.
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(volts),
                                 std::chars_format::fixed)
                       .ptr;
  std::string text =
      RoundToHundredths(std::string_view(buffer.data(), static_cast<size_t>(end - buffer.data())));
  // The minus is kept only if the rounded text has a nonzero digit. So -0.004 prints "0.00", while
  // -0.005 prints "-0.01".
  if (std::signbit(volts) && text.find_first_not_of("0.") != std::string::npos) {
    text.insert(text.begin(), '-');
  }
  return Field(text, 4);
}

// For example, slot 1 with value 255 gives "  1255".
std::string SampleRow(int slot, uint8_t value) { return Decimal(slot, 3) + Decimal(value, 3); }

std::string ChannelRow(int channel, double volts) {
  return "Channel: " + Decimal(channel, 2) + "  " + Voltage(volts);
}

std::string LeesEnSchrijfRow(int channel, double volts) {
  // For example, channel 0 at 3.0 volts gives "Channel : 0 3.00 volt".
  return "Channel : " + Decimal(channel, 0) + " " + Voltage(volts) + " volt";
}

std::string OutputVoltageLine(double volts) {
  return "schrijven analoge waarde: " + Voltage(volts) + " volt";
}

}  // namespace console
