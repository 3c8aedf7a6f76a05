// The twin's --device KIND@ADDR: which of the board's chips sits where its address pins put
// it. The values are read here; the board that holds them is built elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tool/numbers.h"

namespace tool {

enum class DeviceKind { kExpander, kConverter };

struct PlacedDevice {
  DeviceKind kind = DeviceKind::kExpander;
  uint8_t address = 0;
  friend bool operator==(const PlacedDevice&, const PlacedDevice&) = default;
};

// Where each kind can answer: the expander's three address pins give 0x20..0x27, and its A
// variant 0x38..0x3F; the converter's give 0x48..0x4F.
inline constexpr AddressRange kExpanderAddresses{0x20, 0x27};
inline constexpr AddressRange kExpanderAVariantAddresses{0x38, 0x3F};
inline constexpr AddressRange kConverterAddresses{0x48, 0x4F};

// "expander" or "converter", as the option writes it.
std::string_view KindName(DeviceKind kind);

// One value, "expander@0x21" or "converter@72": KIND in lowercase, ADDR a number as ParseNumber
// reads it, within the kind's addresses. Returns what is wrong, or "" when device holds it; on
// a refusal device is left as it was.
std::string ParseDevice(std::string_view value, PlacedDevice& device);

// Reads one more --device value onto devices, refusing one at an address an earlier value
// already took. On a refusal devices is left as it was.
std::string AddDevice(std::string_view value, std::vector<PlacedDevice>& devices);

}  // namespace tool
