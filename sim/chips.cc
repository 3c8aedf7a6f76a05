#include "tolvik/sim/chips.h"

#include <cstdio>

#include "tolvik/sim/converter.h"
#include "tolvik/sim/eeprom.h"
#include "tolvik/sim/expander.h"
#include "tolvik/sim/lm75.h"

namespace tolvik::sim {

namespace {

std::unique_ptr<Device> MakeExpander(const Placement& placement, const BoardOptions& options,
                                     const BoardTime&) {
  auto expander = std::make_unique<Expander>(placement.address);
  expander->SetHeldLow(options.pins_held_low);
  return expander;
}

std::unique_ptr<Device> MakeConverter(const Placement& placement, const BoardOptions& options,
                                      const BoardTime&) {
  auto converter = std::make_unique<Converter>(placement.address);
  converter->SetInputs(options.ain);
  return converter;
}

template <size_t kSize, size_t kPage, int kAddressBytes>
std::unique_ptr<Device> MakeEeprom(const Placement& placement, const BoardOptions&,
                                   const BoardTime& time) {
  return std::make_unique<Eeprom>(placement.address, EepromGeometry{kSize, kPage, kAddressBytes},
                                  time, placement.contents);
}

std::unique_ptr<wire::ChipWatcher> WatchConverter(const Placement& placement) {
  return std::make_unique<ConverterWatcher>(placement.address);
}

template <size_t kPage, int kAddressBytes>
std::unique_ptr<wire::ChipWatcher> WatchEeprom(const Placement& placement) {
  return std::make_unique<EepromWatcher>(placement.address, kPage, kAddressBytes);
}

std::unique_ptr<Device> MakeLm75(const Placement& placement, const BoardOptions& options,
                                 const BoardTime&) {
  return std::make_unique<Lm75>(placement.address, options.temperature);
}

std::string Hex(uint8_t address) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", address);
  return text;
}

}  // namespace

std::span<const ChipKind> ChipKinds() {
  // Each range is what the kind's address pins allow.
  static const ChipKind kinds[] = {
      {"expander", {{0x20, 0x27}, {0x38, 0x3F, "its A variant"}}, 0, MakeExpander},
      {"converter", {{0x48, 0x4F}}, 0, MakeConverter, WatchConverter},
      // 2 Kbit: one word address byte, 8-byte pages.
      {"24c02", {{0x50, 0x57}}, 256, MakeEeprom<256, 8, 1>, WatchEeprom<8, 1>},
      // 32 Kbit: two word address bytes, 32-byte pages.
      {"24c32", {{0x50, 0x57}}, 4096, MakeEeprom<4096, 32, 2>, WatchEeprom<32, 2>},
      {"lm75", {{0x48, 0x4F}}, 0, MakeLm75},
  };
  return kinds;
}

const ChipKind* FindChipKind(std::string_view name) {
  for (const ChipKind& kind : ChipKinds()) {
    if (name == kind.name) return &kind;
  }
  return nullptr;
}

std::string ChipKindNames() {
  const std::span<const ChipKind> kinds = ChipKinds();
  std::string names;
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) names += i + 1 == kinds.size() ? " or " : ", ";
    names += kinds[i].name;
  }
  return names;
}

bool ChipKind::Holds(uint8_t address) const {
  for (const AddressRange& range : addresses) {
    if (range.Holds(address)) return true;
  }
  return false;
}

std::string ChipKind::Where() const {
  std::string where;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const AddressRange& range = addresses[i];
    if (i > 0) where += ", or ";
    where += Hex(range.first) + " to " + Hex(range.last);
    if (*range.variant != '\0') where += std::string(" as ") + range.variant;
  }
  return where;
}

}  // namespace tolvik::sim
