/*
 * Builds open results and turns them into text for a person or into an errno value. A result
 * carries an OpenError kind, the device it concerned, and the system's error number when there was
 * one. OpenErrno prefers that number, and OpenFailureText appends it after its own words.
 */
#include "tolvik/serial/opener.h"

#include <cerrno>
#include <cstring>

namespace tolvik::serial {

OpenResult Opened(std::unique_ptr<Port> port, std::string device) {
  OpenResult result;
  result.port = std::move(port);
  result.device = std::move(device);
  return result;
}

OpenResult Failed(OpenError error, std::string device, int system_error) {
  OpenResult result;
  result.error = error;
  result.device = std::move(device);
  result.system_error = system_error;
  return result;
}

std::string OpenFailureText(std::string_view name, const OpenResult& result) {
  std::string text(name);
  // A bad name never reached a device, so this text names no device and gives no system reason.
  if (result.error == OpenError::kBadName) {
    return text + ": not a port name (COM1, COM2, ... or a device under /dev/)";
  }
  text += " (" + result.device + ") cannot be opened: ";
  switch (result.error) {
    case OpenError::kMissing:
      text += "no such device";
      break;
    case OpenError::kPermission:
      text += "permission denied; add the user to the group dialout";
      break;
    case OpenError::kBusy:
      text += "another process holds it";
      break;
    case OpenError::kNotTerminal:
      text += "it is no serial port";
      break;
    case OpenError::kNoPort:
      text += "no port answers behind this device";
      break;
    case OpenError::kNone:
    case OpenError::kBadName:
    case OpenError::kOther:
      text += "system error";
      break;
  }
  // The system's own reason, when one was kept, follows the program's wording, as in "(Device or
  // resource busy)".
  if (result.system_error != 0)
    text += " (" + std::string(std::strerror(result.system_error)) + ")";
  return text;
}

std::string LossText(std::string_view name, std::string_view device, int system_error) {
  return std::string(name) + " (" + std::string(device) +
         ") stopped working: " + std::strerror(system_error);
}

int OpenErrno(const OpenResult& result) {
  // A kept system error wins. Otherwise each kind maps to the nearest errno, and kOther, or a
  // value outside the enum, gives EIO.
  if (result.system_error != 0) return result.system_error;
  switch (result.error) {
    case OpenError::kNone:
      return 0;
    case OpenError::kBadName:
      return EINVAL;
    case OpenError::kMissing:
      return ENOENT;
    case OpenError::kPermission:
      return EACCES;
    case OpenError::kBusy:
      return EBUSY;
    case OpenError::kNotTerminal:
      return ENOTTY;
    case OpenError::kNoPort:
      return EIO;
    case OpenError::kOther:
      break;
  }
  return EIO;
}

}  // namespace tolvik::serial
