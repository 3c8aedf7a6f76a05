// recover: a bus whose SDA a device holds low freed, by clocks and a STOP.
#pragma once

#include "tool/command.h"

namespace tool {

// The bus clear (tolvik::Bus::Recover): while SDA reads low, up to nine clocks with SDA
// released, then a STOP.
Result Recover(tolvik::Bus& bus);
inline constexpr int kRecoveryClocks = tolvik::bus::kRecoveryClocks;

}  // namespace tool
