// Why a port did not open, for whoever started the window program: the box can only say that
// no port was free.
#pragma once

#include <string>

#include "tolvik/serial/opener.h"

namespace gui {

// The opener, saying on standard error why each port it tries does not open (no such device,
// the dialout group, another program), one line each, "<program>: " before the reason. A line
// that cannot be written is let go: the box is the program's own report.
tolvik::serial::Opener SayingWhyNot(tolvik::serial::Opener opener, std::string program);

}  // namespace gui
