// The bus tool's commands, in the order its help lists them. Adding a command is its file,
// tool/<name>.cc, which defines its row, and the row's line here (and its source in
// CMakeLists.txt).
#include "tool/command.h"

namespace tool {

const CommandRow& DetectRow();
const CommandRow& GetRow();
const CommandRow& SetRow();
const CommandRow& DumpRow();
const CommandRow& TransferRow();
const CommandRow& CheckRow();
const CommandRow& RecoverRow();

std::span<const CommandRow* const> Commands() {
  static const CommandRow* const table[] = {
      &DetectRow(), &GetRow(), &SetRow(), &DumpRow(), &TransferRow(), &CheckRow(), &RecoverRow(),
  };
  return table;
}

}  // namespace tool
