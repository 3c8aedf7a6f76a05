// The console formats of the demonstration: integer fields, the voltage format and its rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// Right-aligned in a field of width characters, padded with spaces; never cut.
std::string Field(std::string_view text, int width);
std::string Decimal(long value, int width);

// Two decimals, halves upward, "." whatever the locale, right-aligned in 4 characters.
// The rounding is done on the decimal a person would write for the value (its shortest
// round-trip form), so 2.675 shows as 2.68 and not as the 2.67 of its binary neighbour.
std::string Voltage(double volts);

// "  1255": slot and sample, each in a field of 3, nothing between them.
std::string SampleRow(int slot, uint8_t value);
// "Channel:  0  2.01".
std::string ChannelRow(int channel, double volts);
// "Channel : 0 2.98 volt".
std::string LeesEnSchrijfRow(int channel, double volts);
// "schrijven analoge waarde: 2.00 volt".
std::string OutputVoltageLine(double volts);

}  // namespace console
