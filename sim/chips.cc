/*
 * Holds the table of chip kinds a board can place, each with its name, the address ranges its pins
 * allow, a size, a factory and an optional bus watcher, and answers questions about it. Board code
 * finds a kind by name, checks an address against its ranges, and builds option text from the
 * names and ranges.
 */
#include "tolvik/sim/chips.h"

#include <cstdio>

#include "tolvik/sim/converter.h"
#include "tolvik/sim/eeprom.h"
#include "tolvik/sim/expander.h"
#include "tolvik/sim/lm75.h"

namespace tolvik::sim {

namespace {

// The 8-byte buffer fits "0x", two lowercase digits and the terminator, so 0x3F prints as "0x3f".
std::string Hex(uint8_t address) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", address);
  return text;
}

}  // namespace

std::span<const ChipKind> ChipKinds() {
  // Each range is what the kind's address pins allow.
  static const ChipKind kinds[] = {
      {"expander", {{0x20, 0x27}, {0x38, 0x3F, "its A variant"}}, 0, Expander::Make},
      {"converter", {{0x48, 0x4F}}, 0, Converter::Make, ConverterWatcher::Make},
      // 2 Kbit: one word address byte, 8-byte pages.
      {"24c02", {{0x50, 0x57}}, 256, Eeprom::Make<256, 8, 1>, EepromWatcher::Make<8, 1>},
      // 32 Kbit: two word address bytes, 32-byte pages.
      {"24c32", {{0x50, 0x57}}, 4096, Eeprom::Make<4096, 32, 2>, EepromWatcher::Make<32, 2>},
      {"lm75", {{0x48, 0x4F}}, 0, Lm75::Make},
  };
  // The static table lives for the whole program, so kind pointers handed out stay valid.
  return kinds;
}

const ChipKind* FindChipKind(std::string_view name) {
  for (const ChipKind& kind : ChipKinds()) {
    if (name == kind.name) return &kind;
  }
  // Null for a name no row has; the board skips or falls back on such a name.
  return nullptr;
}

std::string ChipKindNames() {
  const std::span<const ChipKind> kinds = ChipKinds();
  std::string names;
  for (size_t i = 0; i < kinds.size(); ++i) {
    // The last name is joined with " or ", the rest with ", ": "expander, converter, 24c02, 24c32
    // or lm75".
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
    // Only a range with variant text gets a suffix, giving "0x20 to 0x27, or 0x38 to 0x3f as its A
    // variant".
    if (*range.variant != '\0') where += std::string(" as ") + range.variant;
  }
  return where;
}

}  // namespace tolvik::sim
