// Where a bus server's socket lies, so that the server and the door agree on it: bus N is the
// socket i2c-N in a folder only its owner can enter.
#pragma once

#include <cstdint>
#include <string>

namespace i2cdev {

// Names the folder for the door, when it is not the default.
inline constexpr const char* kDirectoryVariable = "TOLVIK_I2CD_DIR";

// $XDG_RUNTIME_DIR/tolvik-i2cd, or /tmp/tolvik-i2cd-UID where there is no run-time folder.
std::string DefaultDirectory();
// $TOLVIK_I2CD_DIR when it is set and not empty, else the default.
std::string DoorDirectory();
std::string SocketPath(const std::string& directory, uint32_t bus);

// Whether path names a bus device, as i2c-dev names them: /dev/i2c-N or /dev/i2c/N, N decimal
// with no leading zero. Only the lexical form counts: "//" and "/./" are taken as "/".
bool BusOfPath(const std::string& path, uint32_t& bus);

// The highest bus number taken: the kernel's minors of i2c-dev.
inline constexpr uint32_t kMaxBus = (1u << 20) - 1;

}  // namespace i2cdev
