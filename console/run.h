// The demonstration from the start-up to its end, with what a run writes beside the console
// (the trace, and for the twin the log), the same for tolvik and tolvik-sim.
#pragma once

#include <string>
#include <string_view>

#include "tolvik/serial/opener.h"
#include "twin/trace_file.h"

namespace console {

// Thrown where output the person asked for (the trace, the log) can no longer be written: the
// run stops at that point, as it does for a console write that fails.
struct OutputLost {
  std::string message;
  bool log;  // else the trace
};

struct RunEnd {
  int code = 0;             // 0, or 1 when the console, the port, the trace or the log failed
  bool log_lost = false;    // said already: the log's summary is not to follow
  bool trace_said = false;  // said already: the trace's closing failure is not to be said again
};

// Opens port through opener and runs the demonstration, pacing it by Enter on standard input.
// Whoever stops the program at a wait finds the rows before it shown and trace whole up to
// there. A console that fails, a stop signal, and an OutputLost thrown by the trace or the log
// end the run where they come; what they mean is said here, "<program>: " before it, but for a
// stop, which the caller ends the process by.
RunEnd RunDemonstration(const tolvik::serial::Opener& opener, std::string_view program,
                        std::string_view port, twin::TraceFile& trace);

// Closes trace, saying on standard error when what was written of it is lost; code, or 1.
int CloseTrace(twin::TraceFile& trace, const std::string& path, std::string_view program,
               const RunEnd& end, int code);

}  // namespace console
