// The bus tool's commands, in the order its help lists them: adding a command is its file and
// its row here.
#include "tool/check.h"
#include "tool/command.h"
#include "tool/detect.h"
#include "tool/dump.h"
#include "tool/get.h"
#include "tool/recover.h"
#include "tool/set.h"
#include "tool/transfer.h"

namespace tool {

std::span<const CommandRow* const> Commands() {
  static const CommandRow* const table[] = {
      &DetectRow(), &GetRow(), &SetRow(), &DumpRow(), &TransferRow(), &CheckRow(), &RecoverRow(),
  };
  return table;
}

}  // namespace tool
