// get [-f] [-y] [-a] I2CBUS ADDR [REG [MODE [LENGTH]]]: a byte, a register, a word or a block
// read from a chip, as i2cget reads it.
#pragma once

#include "tool/command.h"

namespace tool {

const CommandRow& GetRow();

}  // namespace tool
