// tolvikwin-sim: the window program, unchanged, on the simulated board, with a view of that
// board beside it.
#include "textio/text_out.h"
#include "gui/twin_main.h"

int main(int argc, char** argv) {
  // Before Qt or any file opens: a closed standard descriptor would hand its number to the X
  // connection or the trace, and Qt's warnings would go into it.
  textio::GuardStandardDescriptors();
  return tolvikwin_sim::Main(argc, argv);
}
