// The closing line on the run that both twins print with --log.
#pragma once

#include <string>
#include <string_view>

#include "tolvik/sim/monitor.h"

namespace twin {

// One line on the platform calls, transactions, violations and warnings of the whole run, then
// a line for each violation and each warning, every line starting with the program's name.
std::string Summary(const tolvik::sim::Monitor& monitor, std::string_view program);

}  // namespace twin
