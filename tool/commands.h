// The bus tool's commands, each run on an open bus: what it does on the bus and what it has to
// say, as the program prints it. Nothing here reads the command line, asks anyone or writes
// anywhere; the program around it does.
#pragma once

#include <concepts>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tolvik/bus.h"
#include "tolvik/bus/check.h"
#include "tolvik/bus/transfer.h"
#include "tolvik/error.h"
#include "tolvik/message.h"
#include "tool/requests.h"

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

// Every command but check and recover first tests the adapter (tolvik::Bus::TestAdapter: both
// lines released and SDA read, then CTS following DTR), and the bus reads SDA again before each
// transaction: a bus that something holds low cannot carry a START, and each byte would seem
// acknowledged. Each transaction is one of the bus's SMBus calls, made as Linux emulates them;
// transfer's messages, and dump's I2C block reads, which a stop may end between their bytes, go
// through Bus::Transfer.
Result Detect(tolvik::Bus& bus, const DetectRequest& request, const Checkpoint& checkpoint = {});
Result Get(tolvik::Bus& bus, const GetRequest& request, const Checkpoint& checkpoint = {});
Result Set(tolvik::Bus& bus, const SetRequest& request, const Checkpoint& checkpoint = {});
Result Dump(tolvik::Bus& bus, const DumpRequest& request, const Checkpoint& checkpoint = {});
Result Transfer(tolvik::Bus& bus, std::span<const tolvik::Message> messages,
                const Checkpoint& checkpoint = {});

// The adapter's own test (tolvik::Bus::Check): SDA with the bus idle, then CTS following DTR (SDA
// driven low while SCL is low, then released while it is high, a STOP on an idle bus that no
// chip takes for anything), and the levels of DSR, ring and DCD. Each finding is a line of the
// result; a fault also fails the command.
Result Check(tolvik::Bus& bus);

// The bus clear (tolvik::Bus::Recover): while SDA reads low, up to nine clocks with SDA
// released, then a STOP.
Result Recover(tolvik::Bus& bus);
inline constexpr int kRecoveryClocks = tolvik::bus::kRecoveryClocks;

// "the transfer was stopped after byte 5 of message 1 (2000 bytes), which ended there with a
// not-acknowledge and the STOP", or "... after message 1, before message 2, with the STOP":
// where a stop cut the messages short (a tolvik::kStopped error's place), messages and bytes
// counted from 1.
std::string CutText(std::span<const tolvik::Message> messages, const tolvik::Position& cut);

// "address 0x50 not acknowledged" for the first message's address, "address 0x51 of message 2
// not acknowledged" for a later one's, "byte 3 of message 1 not acknowledged" for a byte
// written; messages and bytes counted from 1 as a person counts them.
std::string UnansweredText(std::span<const tolvik::Message> messages,
                           const tolvik::Position& where);

}  // namespace tool
