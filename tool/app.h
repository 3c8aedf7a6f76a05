// tolvik-i2c as a program: its command line, and one run of it from the words read to the
// command's result, whatever port the opener hands it. The real program and its twin differ
// only in the opener, in the options the twin adds for its board, and in where the trace and
// the log come from.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/run_options.h"
#include "tolvik/serial/opener.h"
#include "tool/commands.h"

namespace tool {

inline constexpr char kDefaultPort[] = "COM1";

// What the command line asked for.
struct Invocation : cli::BusRunOptions {
  // The port named by --port, or else by TOLVIK_PORT (cli::TakePortVariable); none for COM1.
  std::vector<std::string> ports;
  std::string port() const { return ports.empty() ? kDefaultPort : ports.front(); }
  bool yes = false;  // -y: no confirmation asked
  bool all = false;  // -a: addresses 0x00 to 0x7f
  std::string command;
  std::vector<std::string> words;    // the command's positional words, in order
  bool quick = false;                // detect -q
  bool read = false;                 // detect -r
  std::optional<std::string> range;  // dump -r
};

// Adds the tool's options and commands to app, read into invocation. --port is read as the other
// programs read it, a name that names no port refused with the rest of the command line.
void AddCommandLine(CLI::App& app, Invocation& invocation);

// What a run needs from around it.
struct Surroundings {
  tolvik::serial::Opener opener;
  // Whether standard input is a terminal a person can answer on.
  bool input_is_terminal = false;
  // Shows the question (on standard error) and reads one line of answer, without its line end;
  // nullopt at the end of input.
  std::function<std::optional<std::string>(std::string_view question)> ask;
  Checkpoint checkpoint;
  // Names the program in what it says of its port: "tolvik-i2c".
  std::string program;
};

// What a run refuses before it opens any port or makes any file: the command's words that are
// wrong (exit code 2), or a question that cannot be asked (exit code 2). nullopt: it goes on.
std::optional<Result> Refusal(const Invocation& invocation, bool input_is_terminal,
                              const std::string& program);

// One run: the command's words read (a usage error ends it with exit code 2 before anything
// else), the confirmation rule, the bus opened on the port (its failure is exit code 1, said in
// English: tolvik::serial::OpenFailureText), the question asked when it is to be, and the
// command. A port that stops working during the command makes the result a failure, with
// nothing on standard output (tolvik::serial::LossText).
Result Run(const Invocation& invocation, const Surroundings& surroundings);

}  // namespace tool
