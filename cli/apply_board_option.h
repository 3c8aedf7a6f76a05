// What each of the options that set up the simulated board takes: the rules cli/ reads them by
// on every command line that has them, the twins' and the test harness's, so they all read the
// same words the same way. Kept out of the installed board, which a program sets up in code.
#pragma once

#include <string>
#include <string_view>

#include "tolvik/sim/options.h"

namespace cli {

// Applies one option with its value. Returns what is wrong with it, or "" when it was applied;
// on an error the options are left as they were.
//   --absent expander|converter   --ain CH=VOLTS (CH 0..3, VOLTS 0..4)
//   --pin N=0 (N 0..7)            --lines a comma list of dsr, ring, dcd
//   --temperature CELSIUS (-55..125)  --device KIND@ADDR[=FILE] (device_option.h)
//   --converter NAME (a row of tolvik/sim/serial_converter.h)
//   --call-us N, --status-us N (0..1000000 microseconds)
// Any other name is refused as unknown.
std::string ApplyBoardOption(std::string_view name, std::string_view value,
                             tolvik::sim::BoardOptions& options);

}  // namespace cli
