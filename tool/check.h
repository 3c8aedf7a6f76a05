// check: the adapter tested, and what is wrong with it said in words to act on.
#pragma once

#include "tool/command.h"

namespace tool {

// The adapter's own test (tolvik::Bus::Check): SDA with the bus idle, then CTS following DTR (SDA
// driven low while SCL is low, then released while it is high, a STOP on an idle bus that no
// chip takes for anything), and the levels of DSR, ring and DCD. Each finding is a line of the
// result; a fault also fails the command.
Result Check(tolvik::Bus& bus);

}  // namespace tool
