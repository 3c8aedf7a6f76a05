// dump [-f] [-y] [-r FIRST-LAST] [-a] I2CBUS ADDR [MODE [BANK [BANKREG]]]: a chip's registers
// as hex and characters, a row at a time as i2cdump shows them.
#pragma once

#include "tool/command.h"

namespace tool {

const CommandRow& DumpRow();

}  // namespace tool
