// set [-f] [-y] [-m MASK] [-r] [-a] I2CBUS ADDR REG [VALUE]... [MODE]: a byte, a word or a
// block written to a chip, as i2cset writes it.
#pragma once

#include "tool/command.h"

namespace tool {

const CommandRow& SetRow();

}  // namespace tool
