#include "console/formats.h"

#include <cstdio>
#include <string>

#include "driver/i2cdriver1.h"
#include "gtest/gtest.h"

namespace {

TEST(Field, PadsOnTheLeftAndNeverCuts) {
  const struct {
    long value;
    int width;
    const char* text;
  } cases[] = {
      {1, 3, "  1"}, {20, 3, " 20"}, {255, 3, "255"}, {1000, 3, "1000"},
      {0, 0, "0"},   {7, 0, "7"},    {3, 2, " 3"},    {-5, 3, " -5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(console::Decimal(c.value, c.width), c.text) << c.value << " in " << c.width;
  }
}

TEST(Rows, AsTheConsoleShowsThem) {
  EXPECT_EQ(console::SampleRow(1, 255), "  1255");
  EXPECT_EQ(console::SampleRow(20, 0), " 20  0");
  EXPECT_EQ(console::SampleRow(9, 42), "  9 42");
  EXPECT_EQ(console::ChannelRow(0, 2.0078431), "Channel:  0  2.01");
  EXPECT_EQ(console::ChannelRow(3, 4.0), "Channel:  3  4.00");
  EXPECT_EQ(console::LeesEnSchrijfRow(0, 2.98), "Channel : 0 2.98 volt");
  EXPECT_EQ(console::OutputVoltageLine(2.0), "schrijven analoge waarde: 2.00 volt");
}

TEST(Voltage, RoundsHalvesUpwardOnTheDecimalAPersonWrites) {
  const struct {
    double volts;
    const char* text;
  } cases[] = {
      {0.0, "0.00"},
      {4.0, "4.00"},
      {2.0, "2.00"},
      {2.0078431, "2.01"},
      {0.0156862, "0.02"},
      // Halves that binary rounding, or rounding halves to even, would send down.
      {0.005, "0.01"},
      {1.005, "1.01"},
      {2.675, "2.68"},
      {0.125, "0.13"},
      {0.625, "0.63"},
      {3.995, "4.00"},
      // Just below a half stays down, however many digits it takes to say so.
      {0.004999999, "0.00"},
      {2.674999999999, "2.67"},
      {0.994999, "0.99"},
      // Wider than the field: shown whole.
      {9.995, "10.00"},
      {123.456, "123.46"},
      {1e-300, "0.00"},
      {-1.005, "-1.01"},
      {-0.001, "0.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(console::Voltage(c.volts), c.text) << c.volts;
}

TEST(Voltage, EveryInputCodeShowsItsExactHundredthsRoundedUp) {
  // code x 4 / 255 volts is code x 80 / 51 hundredths; half up is (2 x that + 1) / 2 floored.
  for (int code = 0; code <= 255; ++code) {
    const int hundredths = (2 * code * 80 + 51) / (2 * 51);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%d.%02d", hundredths / 100, hundredths % 100);
    EXPECT_EQ(console::Voltage(i2cdriver1::InputVoltage(static_cast<uint8_t>(code))), expected)
        << "code " << code;
  }
}

}  // namespace
