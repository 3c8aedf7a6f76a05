// What every command of the bus tool is: a row of the table the program walks (its name, its
// words, its help, how its words are read and how it runs), and what runs share: the result
// and its exit code, the places a run may be stopped, and how a failed transaction is said.
// Each command lives in a file of its own (detect.cc, get.cc, ...); nothing here reads the
// command line, asks anyone or writes anywhere: the program around the commands does.
#pragma once

#include <CLI/CLI.hpp>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tolvik/bus.h"
#include "tolvik/bus/transfer.h"
#include "tolvik/error.h"
#include "tolvik/message.h"

namespace tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the bus, the port, or the output failed
inline constexpr int kExitUsage = 2;   // the command line was wrong; nothing ran

// What a command has to say: its exit code, its results for standard output (whole, and only
// on success) and its lines for standard error, each ending in "\n".
struct Result {
  int code = kExitOk;
  std::string out;
  std::string err;
  friend bool operator==(const Result&, const Result&) = default;
};

// Where a command may be stopped without leaving a chip in the middle of a byte. Called between
// the transactions of a command, where the bus is idle, it may end the run by throwing; asked
// between the bytes of a transfer (StopAsked), true ends the transfer at once, in the way that
// leaves the bus idle, and the command with CutShort.
class Checkpoint {
 public:
  Checkpoint() = default;
  // Between transactions only. Not explicit: a plain function is the checkpoint it always was.
  template <std::invocable Between>
  Checkpoint(Between between) : pass_(std::move(between)) {}
  Checkpoint(std::function<void()> pass, tolvik::bus::StopAsked stop_asked)
      : pass_(std::move(pass)), stop_asked_(std::move(stop_asked)) {}

  explicit operator bool() const { return static_cast<bool>(pass_); }
  void operator()() const { pass_(); }
  // For tolvik::Bus::Transfer; empty when the transfers are never to be cut short.
  const tolvik::bus::StopAsked& stop_asked() const { return stop_asked_; }

 private:
  std::function<void()> pass_;
  tolvik::bus::StopAsked stop_asked_;
};

// Thrown by a command whose transfer a stop cut short, once the bus is idle again: what it had
// done until then, in lines for standard error ("" when there is nothing a person needs).
struct CutShort {
  std::string report;
};

// A command's words as the command line gave them: the words after its name, and the flags.
struct CommandWords {
  std::vector<std::string> words;    // the command's positional words, in order
  bool all = false;                  // -a: addresses 0x00 to 0x7f
  bool quick = false;                // detect -q
  bool read = false;                 // detect -r
  std::optional<std::string> range;  // dump -r
};

// One command, its words read: what it is about to do, and doing it on an open bus.
class Command {
 public:
  virtual ~Command() = default;
  // For the question asked before the bus is driven: "read register 0x10 of the chip at 0x50
  // on COM1".
  virtual std::string Action(const std::string& port) const = 0;
  virtual Result Run(tolvik::Bus& bus, const Checkpoint& checkpoint) const = 0;
  // What it says on standard error before anything else, as its words are read ("" for
  // nothing): dump's byte-data access when no mode was given.
  virtual std::string Notice() const { return ""; }
};

// The command to run, or what is wrong with its words: one English sentence, no "Error: ".
using ReadCommand = std::variant<std::unique_ptr<Command>, std::string>;

// A row of the table of commands.
struct CommandRow {
  const char* name;
  const char* words;    // how its positional words go, empty for none
  const char* summary;  // for the list of commands
  const char* details;  // for the command's own help
  bool takes_all;       // -a
  // Its own flags beyond -a, on its part of the command line; nullptr for none.
  void (*add_flags)(CLI::App& command, CommandWords& given);
  ReadCommand (*read)(const CommandWords& given);
};

// Every command, in the order the help lists them (table.cc).
std::span<const CommandRow* const> Commands();

// What every run but check's and recover's says of a transaction that failed. The bus is
// tested first (NotReady: both lines released and SDA read, then CTS following DTR); a bus
// that something holds low cannot carry a START, and each byte would seem acknowledged.
Result Failure(const std::string& text);
void Pass(const Checkpoint& checkpoint);
// The tool's own words for an error that is no byte left unanswered, the bus's otherwise.
std::string Said(const tolvik::Error& error);
// The failure of a command that may send nothing: the adapter's test failed.
std::optional<Result> NotReady(tolvik::Bus& bus);
// A byte that no chip acknowledged, at its place in the transaction.
bool Unanswered(const tolvik::Error& error);
// "address 0x50 not acknowledged", "address 0x51 of message 2 not acknowledged", "byte 3 of
// message 1 not acknowledged": messages and bytes counted from 1 as a person counts them.
std::string UnansweredAt(unsigned address, const tolvik::Position& where);
// What a failed transaction with the chip at address says, its messages counted on from those
// of the command's transactions before it (earlier of them).
std::string FailureText(unsigned address, const tolvik::Error& error, size_t earlier = 0);

// The words of the adapter's faults, which check says as well.
extern const char kUnreadable[];
extern const char kCtsAlwaysOn[];

// "the chip at 0x50", for the questions.
std::string Of(uint8_t address);

}  // namespace tool
