// The whole of a bus server's run, the same for tolvik-i2cd and its twin: the bus opened, served
// as bus N until a stop signal, or for as long as the command it was given runs, and everything
// it made removed at the end.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/run_options.h"
#include "tolvik/serial/opener.h"
#include "wire/port_view.h"

namespace i2cdev {

struct Invocation : cli::BusRunOptions {
  // The port named by --port, or else by TOLVIK_PORT; none for COM1.
  std::vector<std::string> ports;
  std::string port() const { return ports.empty() ? "COM1" : ports.front(); }
  std::optional<uint32_t> bus;       // --bus N
  std::string socket_dir;            // --socket-dir DIR; empty for the default
  std::vector<std::string> command;  // after --: the command to run with the bus served
};

// The words after "--" are the command, never options of ours: they are taken off first, and
// argc becomes the count of the words before them.
std::vector<std::string> TakeCommand(int& argc, char** argv);

// The server's options on app, read into invocation.
void AddCommandLine(CLI::App& app, Invocation& invocation);

// Serves the bus on the port opener opens, the trace and log made from source; what is served
// is said as "what" ("the adapter on COM1"). Returns the exit code: the command's, when there is
// one, 128 + N for one that a signal N ended; else 0 once stopped, 1 when serving failed.
int Serve(const Invocation& invocation, const tolvik::serial::Opener& opener, wire::Source& source,
          const std::string& program, const std::string& what);

}  // namespace i2cdev
