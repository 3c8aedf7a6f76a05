// tolvikwin-sim: the window program, unchanged, on the simulated board, with a view of that
// board beside it.
#include "gui/tolvikwin_sim_run.h"
#include "textio/text_out.h"

int main(int argc, char** argv) {
  // Before Qt or any file opens: a closed standard descriptor would hand its number to the X
  // connection or the trace, and Qt's warnings would go into it.
  textio::GuardStandardDescriptors();
  return gui::Main(argc, argv);
}
