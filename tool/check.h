// check: the adapter tested, and what is wrong with it said in words to act on.
#pragma once

#include "tool/command.h"

namespace tool {

// The adapter's own test (tolvik::Bus::Check): SDA with the bus idle, then CTS following DTR (SDA
// driven low while SCL is low, then released while it is high, a STOP on an idle bus that no
// chip takes for anything), timed (the port's calls, how late its status follows its lines, and
// what that makes of the bus), the levels of DSR, ring and DCD, and, on an adapter that works,
// every address probed as i2cdetect probes it. Each finding is a line of the result; a fault
// also fails the command.
Result Check(tolvik::Bus& bus);

// Said when no address answers: what a converter that ignores break looks like.
extern const char kNoneAnswers[];

}  // namespace tool
