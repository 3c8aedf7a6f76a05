// The demonstration from the start-up to its end, with what a run writes beside the console
// (the trace, and for the twin the log), the same for tolvik and tolvik-sim.
#pragma once

#include <string_view>

#include "cli/run.h"
#include "tolvik/serial/opener.h"

namespace console {

// Opens port through opener and runs the demonstration, pacing it by Enter on standard input;
// returns 0, or 1 when the console, the port or one of the outputs failed. Whoever stops the
// program at a wait finds the rows before it shown and the trace whole up to there. A console
// that fails, a stop signal, and cli::OutputLost thrown by a lost output end the run where they
// come; a failed console is said here, "<program>: " before it, a lost output when the outputs
// close, and a stop not at all: the caller ends the process by it.
int RunDemonstration(const tolvik::serial::Opener& opener, std::string_view program,
                     std::string_view port, cli::Outputs& outputs);

}  // namespace console
