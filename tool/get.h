// get ADDR [REG [b|w|c]]: a byte, a register or a word read from a chip.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tool/command.h"
#include "tool/numbers.h"

namespace tool {

enum class GetMode {
  kByte,       // no REG: one byte read from the chip
  kByteData,   // b: REG written, a repeated START, one byte read
  kWordData,   // w: the same with two bytes read, the low byte first
  kWriteRead,  // c: REG written and stopped, then a byte read in a transaction of its own
};
struct GetRequest {
  uint8_t address = 0;
  uint8_t reg = 0;  // for every mode but kByte
  GetMode mode = GetMode::kByte;
  friend bool operator==(const GetRequest&, const GetRequest&) = default;
};
std::string ParseGet(std::span<const std::string_view> words, bool all, GetRequest& request);

Result Get(tolvik::Bus& bus, const GetRequest& request, const Checkpoint& checkpoint = {});

const CommandRow& GetRow();

}  // namespace tool
