// tolvik-i2c as a program: its command line, and one run of it from the words read to the
// command's result, whatever port the opener hands it. The real program and its twin differ
// only in the opener, in the options the twin adds for its board, and in where the trace and
// the log come from.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/run_options.h"
#include "tolvik/serial/opener.h"
#include "tool/command.h"

namespace tool {

inline constexpr char kDefaultPort[] = "COM1";

// What the command line asked for: the run's options, and the command's words (CommandWords).
struct Invocation : cli::BusRunOptions, CommandWords {
  // The port named by --port, or else by TOLVIK_PORT (cli::TakePortVariable); none for COM1.
  std::vector<std::string> ports;
  std::string port() const { return ports.empty() ? kDefaultPort : ports.front(); }
  bool yes = false;  // -y: no confirmation asked
  std::string command;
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

// A run's command with its words read once, or what refuses the run before it opens any port
// or makes any file: the command's words that are wrong (exit code 2), or a question that
// cannot be asked (exit code 2).
struct Prepared {
  std::unique_ptr<Command> command;
  std::optional<Result> refusal;
};
Prepared Prepare(const Invocation& invocation, bool input_is_terminal, const std::string& program);

// One run of a prepared command: the confirmation rule, the bus opened on the port (its failure
// is exit code 1, said in English: tolvik::serial::OpenFailureText), the question asked when it
// is to be, and the command. A port that stops working during the command makes the result a
// failure, with nothing on standard output (tolvik::serial::LossText).
Result Run(const Invocation& invocation, const Command& command, const Surroundings& surroundings);

// Both: the refusal, or the run.
Result Run(const Invocation& invocation, const Surroundings& surroundings);

}  // namespace tool
