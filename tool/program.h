// The whole of a tolvik-i2c run around the command, the same for the real program and its
// twin: the trace and the log as asked for, the question and its answer, the results written
// out as they come, and the stop signals obeyed between transactions.
#pragma once

#include <string>

#include "tolvik/serial/opener.h"
#include "tool/app.h"
#include "wire/port_view.h"

namespace tool {

// Runs the invocation with ports from opener, the trace and log made from source, and returns
// the exit code. What it has to say goes out here: the results on standard output as the command
// gives them (a row of a grid, a line), its errors, questions and the log on standard error; a
// served bus is looked for in i2cdev::DoorDirectory.
//
// A stop signal (SIGINT, SIGTERM, SIGHUP, caught by the caller) stops the run at the next
// point where the bus is idle, or at the question: nothing more goes to standard output, the
// log gets its summary and the trace is closed; the caller then ends by the signal
// (textio::StopSignal()). A trace or log that can no longer be written stops the run the same
// way, with exit code 1 and the system's reason.
int RunProgram(const Invocation& invocation, const tolvik::serial::Opener& opener,
               wire::Source& source, const std::string& program);

}  // namespace tool
