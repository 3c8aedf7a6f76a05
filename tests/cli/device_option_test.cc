// The twin's --device values: each kind where its address pins can put it, and no two chips at
// one address.
#include "cli/device_option.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace cli_test {
namespace {

using tolvik::sim::Placement;

// The converter's kind at an address no kind accepts. As a starting value, it shows whether a
// refused parse wrote anything to the placement.
const Placement kUntouched{"converter", 0x7E};

// Each kind is accepted only in its own address ranges. Addresses may be decimal (33), octal (041)
// or hex in either case, and all three compare as numbers. 0x120 is refused outright rather than
// cut to a byte. A missing or unknown kind, or one in the wrong case, gets the same KIND@ADDR
// message listing all kinds.
TEST(CliDevice, EachKindAtTheAddressesItsPinsGive) {
  struct Case {
    const char* value;
    Placement device;  // kUntouched: refused
    const char* error;
  };
  const Case cases[] = {
      {"expander@0x20", {"expander", 0x20}, ""},
      {"expander@0x27", {"expander", 0x27}, ""},
      {"expander@0x38", {"expander", 0x38}, ""},
      {"expander@0x3F", {"expander", 0x3F}, ""},
      {"expander@33", {"expander", 0x21}, ""},
      {"expander@041", {"expander", 0x21}, ""},
      {"converter@0x48", {"converter", 0x48}, ""},
      {"converter@0x4f", {"converter", 0x4F}, ""},
      {"expander@0x28", kUntouched,
       "--device expander@0x28: the expander answers at 0x20 to 0x27, or 0x38 to 0x3f as its A "
       "variant"},
      {"expander@0x37", kUntouched,
       "--device expander@0x37: the expander answers at 0x20 to 0x27, or 0x38 to 0x3f as its A "
       "variant"},
      {"expander@0x1f", kUntouched,
       "--device expander@0x1f: the expander answers at 0x20 to 0x27, or 0x38 to 0x3f as its A "
       "variant"},
      {"expander@0x48", kUntouched,
       "--device expander@0x48: the expander answers at 0x20 to 0x27, or 0x38 to 0x3f as its A "
       "variant"},
      {"expander@0x120", kUntouched,  // would be 0x20 if cut to a byte
       "--device expander@0x120: the expander answers at 0x20 to 0x27, or 0x38 to 0x3f as its A "
       "variant"},
      {"converter@0x47", kUntouched,
       "--device converter@0x47: the converter answers at 0x48 to 0x4f"},
      {"converter@0x50", kUntouched,
       "--device converter@0x50: the converter answers at 0x48 to 0x4f"},
      {"converter@0x20", kUntouched,
       "--device converter@0x20: the converter answers at 0x48 to 0x4f"},
      {"converter@", kUntouched,
       "--device converter@: address '' is not a number (write it in decimal, 0x hex or 0 octal)"},
      {"converter@0x4g", kUntouched,
       "--device converter@0x4g: address '0x4g' is not a number (write it in decimal, 0x hex or 0 "
       "octal)"},
      {"expander", kUntouched,
       "--device: expected KIND@ADDR, KIND expander, converter, 24c02, 24c32 or lm75, got "
       "'expander'"},
      {"Expander@0x20", kUntouched,
       "--device: expected KIND@ADDR, KIND expander, converter, 24c02, 24c32 or lm75, got "
       "'Expander@0x20'"},
      {"24c02@0x50", {"24c02", 0x50}, ""},
      {"24c32@0x57", {"24c32", 0x57}, ""},
      {"lm75@0x4f", {"lm75", 0x4F}, ""},
      {"24c02@0x58", kUntouched, "--device 24c02@0x58: the 24c02 answers at 0x50 to 0x57"},
      {"lm75@0x47", kUntouched, "--device lm75@0x47: the lm75 answers at 0x48 to 0x4f"},
      {"sensor@0x20", kUntouched,
       "--device: expected KIND@ADDR, KIND expander, converter, 24c02, 24c32 or lm75, got "
       "'sensor@0x20'"},
      {"@0x20", kUntouched,
       "--device: expected KIND@ADDR, KIND expander, converter, 24c02, 24c32 or lm75, got '@0x20'"},
      {"", kUntouched,
       "--device: expected KIND@ADDR, KIND expander, converter, 24c02, 24c32 or lm75, got ''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Starting from kUntouched lets one check cover both outcomes: accepted values must overwrite
    // it, refused ones must leave it alone.
    Placement device = kUntouched;
    EXPECT_EQ(cli::ParseDevice(c.value, device), c.error);
    EXPECT_EQ(device, c.device);
  }
}

// AddDevice appends each accepted placement. An address already held is refused whatever the
// kinds, as with lm75 against converter at 0x48, or 32 against 0x20. The message names the earlier
// holder, and the refused value is not added.
TEST(CliDevice, TwoChipsAtOneAddressAreRefused) {
  struct Case {
    std::vector<const char*> values;
    std::vector<Placement> devices;  // after all of them, what was taken
    const char* last_error;          // the answer to the last value
  };
  const Case cases[] = {
      {{"expander@0x20", "converter@0x48"}, {{"expander", 0x20}, {"converter", 0x48}}, ""},
      {{"expander@0x20", "expander@0x21", "expander@0x38", "converter@0x4f"},
       {{"expander", 0x20}, {"expander", 0x21}, {"expander", 0x38}, {"converter", 0x4F}},
       ""},
      {{"expander@0x20", "expander@32"},
       {{"expander", 0x20}},
       "--device expander@32: 0x20 is taken already, by the expander given before; two chips "
       "cannot share an address"},
      {{"converter@0x48", "expander@0x21", "converter@0x48"},
       {{"converter", 0x48}, {"expander", 0x21}},
       "--device converter@0x48: 0x48 is taken already, by the converter given before; two chips "
       "cannot share an address"},
      {{"converter@0x48", "lm75@0x48"},
       {{"converter", 0x48}},
       "--device lm75@0x48: 0x48 is taken already, by the converter given before; two chips "
       "cannot share an address"},
      {{"expander@0x21", "expander@0x22", "expander@0x40"},
       {{"expander", 0x21}, {"expander", 0x22}},
       "--device expander@0x40: the expander answers at 0x20 to 0x27, or 0x38 to 0x3f as its A "
       "variant"},
  };
  for (const Case& c : cases) {
    std::vector<Placement> devices;
    std::string error;
    for (const char* value : c.values) {
      SCOPED_TRACE(value);
      error = cli::AddDevice(value, devices);
      if (value != c.values.back()) {
        EXPECT_EQ(error, "");
      }
    }
    // Only the last value's answer is compared here. Devices shows that refused values added
    // nothing.
    EXPECT_EQ(error, c.last_error);
    EXPECT_EQ(devices, c.devices);
  }
}

// A value of the form KIND@ADDR=FILE loads the file as the chip's contents. The size must match
// the chip exactly: 256 bytes for the 24c02 and 4096 for the 24c32.
TEST(CliDevice, AnEepromLoadsItsFileAndNoOtherKindTakesOne) {
  const std::string dir = ::testing::TempDir();
  const std::string full = dir + "/tolvik-24c02-full.bin";
  const std::string short_file = dir + "/tolvik-24c02-short.bin";
  const std::string missing = dir + "/tolvik-24c02-missing.bin";
  // Removed first so that a file left by an earlier run cannot make "missing" exist.
  std::remove(missing.c_str());
  {
    std::FILE* f = std::fopen(full.c_str(), "wb");
    std::vector<uint8_t> bytes(256);
    // Each byte holds its own offset, so contents[0x7F] == 0x7F shows the bytes landed where the
    // file has them.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    f = std::fopen(short_file.c_str(), "wb");
    // Only the first 100 bytes are written, so this file is too short for the 24c02.
    std::fwrite(bytes.data(), 1, 100, f);
    std::fclose(f);
  }
  Placement device;
  ASSERT_EQ(cli::ParseDevice("24c02@0x50=" + full, device), "");
  EXPECT_EQ(device.file, full);
  ASSERT_EQ(device.contents.size(), 256u);
  EXPECT_EQ(device.contents[0x7F], 0x7F);
  // A missing file is an erased chip, which the run will leave there.
  ASSERT_EQ(cli::ParseDevice("24c32@0x57=" + missing, device), "");
  EXPECT_TRUE(device.contents.empty());
  EXPECT_EQ(device.file, missing);

  // Each refusal names the full value and the reason. The reasons are a wrong size, a directory, a
  // file under /proc or /dev, an empty name, or a file given to a kind that keeps none.
  const struct {
    std::string value;
    std::string error;
  } refused[] = {
      {"24c02@0x50=" + short_file,
       "--device 24c02@0x50=" + short_file + ": " + short_file +
           " holds 100 bytes, not the chip's 256"},
      {"24c32@0x50=" + full,
       "--device 24c32@0x50=" + full + ": " + full + " holds 256 bytes, not the chip's 4096"},
      {"24c02@0x50=" + dir, "--device 24c02@0x50=" + dir + ": " + dir + ": not a regular file"},
      {"24c02@0x50=/proc/self/status",
       "--device 24c02@0x50=/proc/self/status: /proc/self/status: on a kernel file system, "
       "whose files are settings"},
      {"24c02@0x50=/dev/null",
       "--device 24c02@0x50=/dev/null: /dev/null: under /dev, which holds devices"},
      {"24c02@0x50=", "--device 24c02@0x50=: no file name after '='"},
      {"lm75@0x48=" + full, "--device lm75@0x48=" + full + ": the lm75 keeps nothing in a file"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.value);
    Placement untouched = kUntouched;
    EXPECT_EQ(cli::ParseDevice(c.value, untouched), c.error);
    // A refused file leaves the placement exactly as it was, contents and name included.
    EXPECT_EQ(untouched, kUntouched);
  }
}

}  // namespace
}  // namespace cli_test
