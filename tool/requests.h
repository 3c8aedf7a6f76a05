// What each of the bus tool's commands is asked to do, read from the words after its name as
// people who script an I2C bus on Linux already write them. Options (-y, -a, -q, -r) come from the
// command line's parser; the words here are the positional ones, in order.
//
// Every parser returns what is wrong, one English sentence with no "Error: " in front, or ""
// when the request holds the words; on a refusal the request is left as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tool/numbers.h"

namespace tool {

// detect [-q|-r] [FIRST LAST]
enum class DetectProbe {
  kDefault,     // a one-byte read at 0x30-0x37 and 0x50-0x5F, a quick write elsewhere
  kQuickWrite,  // -q
  kRead,        // -r
};
struct DetectRequest {
  DetectProbe probe = DetectProbe::kDefault;
  AddressRange range = kRegularAddresses;
  friend bool operator==(const DetectRequest&, const DetectRequest&) = default;
};
std::string ParseDetect(std::span<const std::string_view> words, bool quick, bool read, bool all,
                        DetectRequest& request);

// The probe an address gets: the default reads where a quick write is known to upset chips
// (EEPROMs at 0x50-0x5F latch it as a write; 0x30-0x37 are their write-protect addresses).
bool ProbesByRead(DetectProbe probe, uint8_t address);

// get ADDR [REG [b|w|c]]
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

// set ADDR REG [VALUE]... [b|w|i]
enum class SetMode {
  kRegisterOnly,  // no VALUE and no mode: REG is the one byte written
  kByte,          // b, the default with one VALUE: REG then VALUE
  kWord,          // w: REG then the 16-bit VALUE, low byte first
  kBlock,         // i: REG then 1 to 32 VALUEs
};
inline constexpr size_t kMaxBlock = 32;
struct SetRequest {
  uint8_t address = 0;
  uint8_t reg = 0;
  SetMode mode = SetMode::kRegisterOnly;
  std::vector<uint8_t> data;  // what follows REG on the bus
  friend bool operator==(const SetRequest&, const SetRequest&) = default;
};
std::string ParseSet(std::span<const std::string_view> words, bool all, SetRequest& request);

// dump ADDR [b|w|c|i] [-r FIRST-LAST]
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
  friend bool operator==(const DumpRequest&, const DumpRequest&) = default;
};
// range is -r's value, when given.
std::string ParseDump(std::span<const std::string_view> words,
                      std::optional<std::string_view> range, bool all, DumpRequest& request);

}  // namespace tool
