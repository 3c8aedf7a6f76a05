// The whole of a tolvik-i2c run around the command, the same for the real program and its
// twin: the trace and the log as asked for, the question on the terminal, the result written
// out whole at the end, and the stop signals obeyed between transactions.
#pragma once

#include <string>

#include "tolvik/serial/opener.h"
#include "tool/app.h"
#include "wire/port_view.h"

namespace tool {

// Runs the invocation with ports from opener, the trace and log made from source, and returns
// the exit code. What it has to say goes out here: the result on standard output in one write
// once everything else has gone well, its errors and the log on standard error.
//
// A stop signal (SIGINT, SIGTERM, SIGHUP, caught by the caller) stops the run at the next
// point where the bus is idle, or at the question: nothing goes to standard output, the log
// gets its summary and the trace is closed; the caller then ends by the signal
// (textio::StopSignal()). A trace or log that can no longer be written stops the run the same
// way, with exit code 1 and the system's reason.
int RunProgram(const Invocation& invocation, const tolvik::serial::Opener& opener,
               wire::Source& source, const std::string& program);

}  // namespace tool
