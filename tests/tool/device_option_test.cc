// The twin's --device values: each kind where its address pins can put it, and no two chips at
// one address.
#include "tool/device_option.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tool_test {
namespace {

using tool::DeviceKind;
using tool::PlacedDevice;

constexpr PlacedDevice kUntouched{DeviceKind::kConverter, 0x7E};

TEST(ToolDevice, EachKindAtTheAddressesItsPinsGive) {
  struct Case {
    const char* value;
    PlacedDevice device;  // kUntouched: refused
    const char* error;
  };
  const Case cases[] = {
      {"expander@0x20", {DeviceKind::kExpander, 0x20}, ""},
      {"expander@0x27", {DeviceKind::kExpander, 0x27}, ""},
      {"expander@0x38", {DeviceKind::kExpander, 0x38}, ""},
      {"expander@0x3F", {DeviceKind::kExpander, 0x3F}, ""},
      {"expander@33", {DeviceKind::kExpander, 0x21}, ""},
      {"expander@041", {DeviceKind::kExpander, 0x21}, ""},
      {"converter@0x48", {DeviceKind::kConverter, 0x48}, ""},
      {"converter@0x4f", {DeviceKind::kConverter, 0x4F}, ""},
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
       "--device: expected KIND@ADDR, KIND expander or converter, got 'expander'"},
      {"Expander@0x20", kUntouched,
       "--device: expected KIND@ADDR, KIND expander or converter, got 'Expander@0x20'"},
      {"sensor@0x20", kUntouched,
       "--device: expected KIND@ADDR, KIND expander or converter, got 'sensor@0x20'"},
      {"@0x20", kUntouched,
       "--device: expected KIND@ADDR, KIND expander or converter, got '@0x20'"},
      {"", kUntouched, "--device: expected KIND@ADDR, KIND expander or converter, got ''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    PlacedDevice device = kUntouched;
    EXPECT_EQ(tool::ParseDevice(c.value, device), c.error);
    EXPECT_EQ(device, c.device);
  }
}

TEST(ToolDevice, TwoChipsAtOneAddressAreRefused) {
  struct Case {
    std::vector<const char*> values;
    std::vector<PlacedDevice> devices;  // after all of them, what was taken
    const char* last_error;             // the answer to the last value
  };
  const Case cases[] = {
      {{"expander@0x20", "converter@0x48"},
       {{DeviceKind::kExpander, 0x20}, {DeviceKind::kConverter, 0x48}},
       ""},
      {{"expander@0x20", "expander@0x21", "expander@0x38", "converter@0x4f"},
       {{DeviceKind::kExpander, 0x20},
        {DeviceKind::kExpander, 0x21},
        {DeviceKind::kExpander, 0x38},
        {DeviceKind::kConverter, 0x4F}},
       ""},
      {{"expander@0x20", "expander@32"},
       {{DeviceKind::kExpander, 0x20}},
       "--device expander@32: 0x20 is taken already, by the expander given before; two chips "
       "cannot share an address"},
      {{"converter@0x48", "expander@0x21", "converter@0x48"},
       {{DeviceKind::kConverter, 0x48}, {DeviceKind::kExpander, 0x21}},
       "--device converter@0x48: 0x48 is taken already, by the converter given before; two chips "
       "cannot share an address"},
      {{"expander@0x21", "expander@0x22", "expander@0x40"},
       {{DeviceKind::kExpander, 0x21}, {DeviceKind::kExpander, 0x22}},
       "--device expander@0x40: the expander answers at 0x20 to 0x27, or 0x38 to 0x3f as its A "
       "variant"},
  };
  for (const Case& c : cases) {
    std::vector<PlacedDevice> devices;
    std::string error;
    for (const char* value : c.values) {
      SCOPED_TRACE(value);
      error = tool::AddDevice(value, devices);
      if (value != c.values.back()) {
        EXPECT_EQ(error, "");
      }
    }
    EXPECT_EQ(error, c.last_error);
    EXPECT_EQ(devices, c.devices);
  }
}

TEST(ToolDevice, KindNamesAreWhatTheOptionTakes) {
  for (const DeviceKind kind : {DeviceKind::kExpander, DeviceKind::kConverter}) {
    const std::string value =
        std::string(tool::KindName(kind)) + (kind == DeviceKind::kExpander ? "@0x22" : "@0x4a");
    PlacedDevice device;
    ASSERT_EQ(tool::ParseDevice(value, device), "") << value;
    EXPECT_EQ(device.kind, kind);
  }
}

}  // namespace
}  // namespace tool_test
