// set ADDR REG [VALUE]... [b|w|i]: a byte, a register, a word or a block written to a chip.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tool/command.h"
#include "tool/numbers.h"

namespace tool {

enum class SetMode {
  kRegisterOnly,  // no VALUE and no mode: REG is the one byte written
  kByte,          // b, the default with one VALUE: REG then VALUE
  kWord,          // w: REG then the 16-bit VALUE, low byte first
  kBlock,         // i: REG then 1 to 32 VALUEs
};
struct SetRequest {
  uint8_t address = 0;
  uint8_t reg = 0;
  SetMode mode = SetMode::kRegisterOnly;
  std::vector<uint8_t> data;  // what follows REG on the bus
  friend bool operator==(const SetRequest&, const SetRequest&) = default;
};
std::string ParseSet(std::span<const std::string_view> words, bool all, SetRequest& request);

Result Set(tolvik::Bus& bus, const SetRequest& request, const Checkpoint& checkpoint = {});

const CommandRow& SetRow();

}  // namespace tool
