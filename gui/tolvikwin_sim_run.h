// tolvikwin-sim from its first line to its end, on the run every program has (cli/run.h).
#pragma once

#include <functional>

#include "gui/tolvikwin_sim.h"

namespace gui {

// Returns the exit code: 0 once the form is closed, 1 when the trace or the log can no longer
// be written (the windows close at the first write that fails) or when no display opens, 2 for
// a command line it cannot use. A stop signal (SIGINT, SIGTERM, SIGHUP) finishes the trace and
// the log instead and ends the process by that same signal.
//
// started, when set, gets the twin with its windows up, just before the event loop runs: a
// test drives the windows from there.
int Main(int argc, char** argv, const std::function<void(Twin&)>& started = {});

}  // namespace gui
