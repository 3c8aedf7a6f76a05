// Opening a port by name, with a reason a person can act on when it fails.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tolvik/serial/port.h"

namespace tolvik::serial {

enum class OpenError {
  kNone,
  kBadName,      // not COMn and not a /dev/ path
  kMissing,      // no such device
  kPermission,   // the user may not open it
  kBusy,         // another process holds it
  kNotTerminal,  // opened, but it is no serial device
  kNoPort,       // the device exists, but no port answers behind it
  kOther,
};

struct OpenResult {
  // Never null: a failed open holds a NullPort.
  std::unique_ptr<Port> port = std::make_unique<NullPort>();
  OpenError error = OpenError::kNone;
  std::string device;    // the device path tried, empty for a bad name
  int system_error = 0;  // errno of the failing call, 0 when none

  bool ok() const { return error == OpenError::kNone; }
};

OpenResult Opened(std::unique_ptr<Port> port, std::string device);
OpenResult Failed(OpenError error, std::string device, int system_error = 0);

// One line for a person: which port, which device, and why it did not open.
std::string OpenFailureText(std::string_view name, const OpenResult& result);
// One line for a port that opened and then stopped working, with the system's error.
std::string LossText(std::string_view name, std::string_view device, int system_error);
// The errno that stands for a failed open: the system's own when a call failed, else the one
// that fits (EINVAL for a name that is no port's).
int OpenErrno(const OpenResult& result);

using Opener = std::function<OpenResult(std::string_view name)>;

}  // namespace tolvik::serial
