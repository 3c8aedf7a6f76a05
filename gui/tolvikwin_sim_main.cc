// tolvikwin-sim: the window program, unchanged, on the simulated board, with a view of that
// board beside it.
#include "gui/tolvikwin_sim_run.h"

// gui::Main guards the standard descriptors before Qt or any file opens: a closed one would hand
// its number to the X connection or the trace, and Qt's warnings would go into it.
int main(int argc, char** argv) { return gui::Main(argc, argv); }
