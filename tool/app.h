// tolvik-i2c as a program: its command line, and one run of it from the words read to the
// command's end, whatever port the opener hands it and wherever the served buses are. The real
// program and its twin differ only in the opener, in the options the twin adds for its board,
// and in where the trace and the log come from.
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

// What the command line asked for: the run's options, the command and its words.
struct Invocation : cli::BusRunOptions {
  // check's and recover's port, named by --port, or else by TOLVIK_PORT
  // (cli::TakePortVariable); none for COM1.
  std::vector<std::string> ports;
  std::string port() const { return ports.empty() ? kDefaultPort : ports.front(); }
  bool yes = false;  // -y before the command: no confirmation asked
  std::string command;
  // Every word after the command's name, as the command reads them (none for check and
  // recover, whose words are the program's options).
  std::vector<std::string> words;
};

// Adds the tool's options and commands to app, read into invocation. The options go before the
// command's name; after it, a command of the Linux I2C tools takes its words as they do, and
// check and recover take the options. --port is read as the other programs read it.
void AddCommandLine(CLI::App& app, Invocation& invocation);

// Where the program's options end: the words after the name of a command of the Linux I2C tools
// are that command's own, every one of them, and never read as the program's; they are taken
// into words, and the count of argv left for the program's parser returned. A word is an
// option's value when it follows one of app's options that takes a value, given without "=".
int TakeCommandWords(const CLI::App& app, int argc, const char* const* argv,
                     std::vector<std::string>& words);

// What a run needs from around it.
struct Surroundings {
  tolvik::serial::Opener opener;
  // The folder of the served buses' sockets (i2cdev::DoorDirectory for the program).
  std::string served;
  // Whether standard input is a terminal a person can answer on (check and recover ask only
  // there).
  bool input_is_terminal = false;
  // Shows the question on standard error and reads one line of answer (Session::ask).
  std::function<std::string(std::string_view question)> ask;
  // Standard output and standard error, as the command says things.
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
  Checkpoint checkpoint;
  // Names the program in what it says of its port: "tolvik-i2c".
  std::string program;
};

// A run's command with its words read once, or the run its words settle before any port is
// opened or any file made: a refusal, -V, or check's and recover's question that cannot be
// asked.
struct Prepared {
  std::unique_ptr<Command> command;
  std::optional<Settled> settled;
  std::string out;  // for standard output: a command's --help
};
Prepared Prepare(const Invocation& invocation, bool input_is_terminal);

// One run of a prepared command: its notice, the bus it names opened (a port, its failure
// said in English as tolvik::serial::OpenFailureText says it; or a served bus, its absence
// said as the Linux I2C tools say a bus that is not there), and the command. Its exit code;
// what it says went to surroundings. A port that stops working during the command makes it a
// failure (tolvik::serial::LossText).
int Run(const Invocation& invocation, const Command& command, const Surroundings& surroundings);

// Both: the words settled, or the run.
int Run(const Invocation& invocation, const Surroundings& surroundings);

}  // namespace tool
