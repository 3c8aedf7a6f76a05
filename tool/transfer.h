// transfer [-f] [-y] [-v] [-a] I2CBUS DESC [DATA]...: messages joined by repeated STARTs under
// one STOP, as i2ctransfer sends them (tool/desc.h says how they are written).
#pragma once

#include "tool/command.h"

namespace tool {

const CommandRow& TransferRow();

}  // namespace tool
