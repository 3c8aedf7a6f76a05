// detect [-q|-r] [FIRST LAST]: every address probed, and a grid of the chips that answered.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tool/command.h"
#include "tool/numbers.h"

namespace tool {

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

Result Detect(tolvik::Bus& bus, const DetectRequest& request, const Checkpoint& checkpoint = {});

const CommandRow& DetectRow();

}  // namespace tool
