// The bus tool's commands, each run on an open port: what it does on the bus and what it has
// to say, as the program prints it. Nothing here reads the command line, asks anyone or writes
// anywhere; the program around it does.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tolvik/bus/transfer.h"
#include "tolvik/serial/port.h"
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

// Called between the transactions of a command, where the bus is idle: a place where the run
// may be stopped (by throwing) without leaving a chip in the middle of a byte.
using Checkpoint = std::function<void()>;

// Every command but check and recover first releases both lines and reads SDA: a bus that
// something holds low cannot carry a START, and each byte would seem acknowledged.
Result Detect(serial::Port& port, const DetectRequest& request, const Checkpoint& checkpoint = {});
Result Get(serial::Port& port, const GetRequest& request, const Checkpoint& checkpoint = {});
Result Set(serial::Port& port, const SetRequest& request, const Checkpoint& checkpoint = {});
Result Dump(serial::Port& port, const DumpRequest& request, const Checkpoint& checkpoint = {});
Result Transfer(serial::Port& port, std::span<const bus::Message> messages,
                const Checkpoint& checkpoint = {});

// The adapter's own test: SDA with the bus idle, then CTS following DTR (SDA driven low while SCL
// is low, then released while it is high, a STOP on an idle bus that no chip takes for
// anything), and the levels of DSR, ring and DCD. Each finding is a line of the result; a fault
// also fails the command.
Result Check(serial::Port& port);

// The bus clear: while SDA reads low, up to nine clocks with SDA released, then a STOP.
Result Recover(serial::Port& port);
inline constexpr int kRecoveryClocks = 9;

// "address 0x50 not acknowledged" for the first message's address, "address 0x51 of message 2
// not acknowledged" for a later one's, "byte 3 of message 1 not acknowledged" for a byte
// written; messages and bytes counted from 1 as a person counts them.
std::string UnansweredText(std::span<const bus::Message> messages, const bus::Unanswered& where);

}  // namespace tool
