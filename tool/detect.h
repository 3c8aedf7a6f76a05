// detect [-y] [-a] [-q|-r] I2CBUS [FIRST LAST], detect -F I2CBUS and detect -l: the chips on a
// bus, what the bus can do, and the buses there are, as i2cdetect shows them.
#pragma once

#include <string>

#include "tool/command.h"

namespace tool {

// What detect -l lists, one line each, as i2cdetect lists the kernel's buses: the buses the
// bus server serves in folder (each one that answers), then the serial ports that tty_class
// (/sys/class/tty) shows to have hardware behind them, none of them opened.
std::string ListBuses(const std::string& folder, const std::string& tty_class);

}  // namespace tool
