#include "tool/device_option.h"

#include <optional>

#include "cli/words.h"

namespace tool {

using cli::Quoted;

namespace {

constexpr std::string_view kForm = "--device: expected KIND@ADDR, KIND expander or converter, got ";

bool Within(uint8_t address, AddressRange range) {
  return address >= range.first && address <= range.last;
}

std::string Span(AddressRange range) { return Hex2(range.first) + " to " + Hex2(range.last); }

}  // namespace

std::string_view KindName(DeviceKind kind) {
  return kind == DeviceKind::kExpander ? "expander" : "converter";
}

std::string ParseDevice(std::string_view value, PlacedDevice& device) {
  const size_t at = value.find('@');
  if (at == std::string_view::npos) return std::string(kForm) + Quoted(value);
  const std::string_view kind_name = value.substr(0, at);
  const std::string_view address_text = value.substr(at + 1);
  PlacedDevice parsed;
  if (kind_name == KindName(DeviceKind::kExpander)) {
    parsed.kind = DeviceKind::kExpander;
  } else if (kind_name == KindName(DeviceKind::kConverter)) {
    parsed.kind = DeviceKind::kConverter;
  } else {
    return std::string(kForm) + Quoted(value);
  }
  const std::optional<uint64_t> number = ReadNumber(address_text);
  if (!number) {
    return NotANumber("--device " + std::string(value) + ": address", address_text);
  }
  const bool expander = parsed.kind == DeviceKind::kExpander;
  const bool fits =
      *number <= 0x7F &&
      (expander ? Within(static_cast<uint8_t>(*number), kExpanderAddresses) ||
                      Within(static_cast<uint8_t>(*number), kExpanderAVariantAddresses)
                : Within(static_cast<uint8_t>(*number), kConverterAddresses));
  if (!fits) {
    return "--device " + std::string(value) + ": " +
           (expander ? "the expander answers at " + Span(kExpanderAddresses) + ", or " +
                           Span(kExpanderAVariantAddresses) + " as its A variant"
                     : "the converter answers at " + Span(kConverterAddresses));
  }
  parsed.address = static_cast<uint8_t>(*number);
  device = parsed;
  return "";
}

std::string AddDevice(std::string_view value, std::vector<PlacedDevice>& devices) {
  PlacedDevice device;
  std::string error = ParseDevice(value, device);
  if (!error.empty()) return error;
  for (const PlacedDevice& earlier : devices) {
    if (earlier.address == device.address) {
      return "--device " + std::string(value) + ": " + Hex2(device.address) +
             " is taken already, by the " + std::string(KindName(earlier.kind)) +
             " given before; two chips cannot share an address";
    }
  }
  devices.push_back(device);
  return "";
}

}  // namespace tool
