// A run that a person stops (Ctrl+C, a kill, a terminal that hangs up) must still leave whole
// what it was writing: someone debugging a hung bus stops the program and opens its trace. So
// the signals are only noted when they come; the program stops at a point of its own choosing,
// finishes its files, and then ends by that same signal, so that whoever started it still sees
// what stopped it (128 + the signal's number in a shell).
#pragma once

namespace textio {

// What travels up to main when a noted signal stops the run.
struct Stopped {
  int signal;
};

// From now on SIGINT, SIGTERM and SIGHUP are noted instead of ending the process; one that was
// ignored when the program started (nohup, a background job) stays ignored. A system call they
// interrupt returns EINTR rather than starting again, so that a blocked read or write can end.
// Nothing changes when the notice below cannot be made.
void CatchStopSignals();

// The first signal noted, or 0.
int StopSignal();

// Throws Stopped once a signal has been noted.
void StopIfSignalled();

// A descriptor that is readable from the first noted signal on, for a wait or an event loop to
// watch beside its own input, so that a signal that comes just before it blocks is not missed;
// -1 when signals are not caught.
int StopNotice();

// Ends the process by signal, with the signal's default action.
[[noreturn]] void EndBySignal(int signal);

}  // namespace textio
