// What every command of the bus tool is: a row of the table the program walks (its name, its
// usage, how its words are read), and what runs share: the exit codes, the session a command
// runs on (the link, where it writes, whom it asks), the places a run may be stopped, and the
// texts the Linux I2C tools share. Each command lives in a file of its own (detect.cc,
// get.cc, ...); nothing here reads the command line, asks anyone or writes anywhere: the
// program around the commands does.
#pragma once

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
#include "tool/link.h"
#include "tool/numbers.h"

namespace tool {

inline constexpr int kExitOk = 0;
// The bus, the port or the output failed; and, as for the Linux I2C tools, a command line that
// was wrong.
inline constexpr int kExitFailed = 1;
// check's and recover's command line was wrong, or there was no terminal to ask on.
inline constexpr int kExitUsage = 2;
// get's read failed, as i2cget says it.
inline constexpr int kExitReadFailed = 2;

// What check and recover have to say: their exit code, their results for standard output and
// their lines for standard error, each ending in "\n".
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

// One run of a command: where it writes and whom it asks, the link its transactions go on,
// and the checkpoint it passes between them.
struct Session {
  Link& link;
  // The device, as a person would name it in what the command says: "/dev/i2c/1" for a served
  // bus, as the Linux I2C tools name the file they open; the port's device ("/dev/ttyS0").
  std::string file;
  // Standard output, a result at a time as it comes (a row of a grid, a line), and standard
  // error; each text ends in "\n" unless it is a question.
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
  // The question (on standard error, as given), then one line of answer read: the line with
  // its "\n", or as much as came before the end of input ("" for nothing).
  std::function<std::string(std::string_view question)> ask;
  Checkpoint checkpoint;
  // Between two transactions: the checkpoint, if there is one.
  void Pass() const {
    if (checkpoint) checkpoint();
  }
};

// Whether an answer says go on, as the Linux I2C tools take it: y or Y yes, n or N no, any
// other first character (Enter among them) the default; and no when the input ended before
// the line did.
bool Acknowledged(std::string_view answer, bool yes_by_default);

// Asks question (its lines, then "Continue? [Y/n] ", or "[y/N] " where the default is no) and
// says "Aborting on user request." when the answer is no: whether to go on.
bool Continue(const Session& session, std::string question, bool yes_by_default);

// One command, its words read: what it does on a session.
class Command {
 public:
  virtual ~Command() = default;
  // Runs to the end and gives the exit code; what it has to say went to the session.
  virtual int Run(Session& session) const = 0;
  // The I2CBUS word, as read: the port or the served bus it runs on; nullptr for a command that
  // names none (check and recover, on --port; detect -l, whose session's link refuses every
  // request).
  virtual const BusWord* bus() const { return nullptr; }
  // What it says on standard error as its words are read, before the bus is opened ("" for
  // nothing): dump's byte-data access when no mode was given.
  virtual std::string Notice() const { return ""; }
  // For check's and recover's question: "test the adapter on COM1".
  virtual std::string Action(const std::string& port) const { return port; }
};

// A run its words alone settle, nothing opened: what is wrong with them, said as the Linux I2C
// tools say it (lines for standard error, each ending in "\n", the usage among them where it
// belongs), or -V's version; and the exit code.
struct Settled {
  std::string err;
  int code = kExitFailed;
};
// The command to run, or the run settled.
using ReadCommand = std::variant<std::unique_ptr<Command>, Settled>;

// A row of the table of commands.
struct CommandRow {
  const char* name;
  const char* summary;  // for the list of commands
  // The usage the command prints, as the Linux I2C tools print theirs (one of them for check
  // and recover, which only the tool has).
  const char* usage;
  // words: every word after the command's name, options included.
  ReadCommand (*read)(std::span<const std::string> words);
  // check and recover: on the port --port names, their words read as the program's options,
  // asked as the tool asks; the others take I2CBUS and ask as the Linux I2C tools do.
  bool on_port_option = false;
};

// Every command, in the order the help lists them (table.cc).
std::span<const CommandRow* const> Commands();

// A failure of check or recover, said on standard error.
Result Failure(const std::string& text);

// check's and recover's result said on the session: its exit code. What a port that stopped
// working on the way gave is no finding, and ends the command as the port's loss (PortLost).
int Tell(Session& session, const tolvik::Bus& bus, const Result& result);

// What the commands of the Linux I2C tools say alike.
extern const char kWarning[];   // the first line of every question
extern const char kAborting[];  // after a no
// "tolvik-i2c get version 1.2.0\n", for -V.
std::string VersionLine(const std::string& command);

}  // namespace tool
