// dump ADDR [b|w|c|i] [-r FIRST-LAST]: 256 registers of a chip, as hex and characters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tool/command.h"
#include "tool/numbers.h"

namespace tool {

enum class DumpMode {
  kByteData,     // b: each register as get b reads it
  kWordData,     // w: each register as get w reads it
  kConsecutive,  // c: the first register written once, then one byte read after another
  kBlock,        // i: REG written and 32 registers read at a time
};
struct DumpRequest {
  uint8_t address = 0;
  DumpMode mode = DumpMode::kByteData;
  RegisterRange range;
  // A dump read without a mode says on standard error that it reads byte data, as i2cdump does
  // (the command's Notice).
  bool mode_given = true;
  friend bool operator==(const DumpRequest&, const DumpRequest&) = default;
};
// range is -r's value, when given.
std::string ParseDump(std::span<const std::string_view> words,
                      std::optional<std::string_view> range, bool all, DumpRequest& request);

Result Dump(tolvik::Bus& bus, const DumpRequest& request, const Checkpoint& checkpoint = {});

const CommandRow& DumpRow();

}  // namespace tool
