// The closing line on the run that every program with --log prints: the three twins, and the
// real tolvik and tolvik-i2c from their own view of the wire.
#pragma once

#include <string>
#include <string_view>

#include "tolvik/wire/monitor.h"

namespace wire {

// One line on the platform calls, transactions, violations and warnings of the whole run, then
// a line for each violation and each warning, every line starting with the program's name.
std::string Summary(const tolvik::wire::Monitor& monitor, std::string_view program);

}  // namespace wire
