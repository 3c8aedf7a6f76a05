/*
 * Maps bus numbers to socket paths and device paths back to bus numbers, so the door and the
 * server agree. DoorDirectory prefers the variable, else DefaultDirectory; SocketPath appends
 * "i2c-N" to a folder; BusOfPath cleans a path lexically, then reads its number.
 */
#include "i2cdev/place.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace i2cdev {

std::string DefaultDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute XDG_RUNTIME_DIR is used; an unset, empty or relative one falls back to /tmp
  // with the effective uid.
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/tolvik-i2cd";
  return "/tmp/tolvik-i2cd-" + std::to_string(::geteuid());
}

std::string DoorDirectory() {
  const char* given = std::getenv(kDirectoryVariable);
  // An empty value counts as unset.
  if (given != nullptr && given[0] != '\0') return given;
  return DefaultDirectory();
}

std::string SocketPath(const std::string& directory, uint32_t bus) {
  return directory + "/i2c-" + std::to_string(bus);
}

bool BusOfPath(const std::string& path, uint32_t& bus) {
  // Relative paths never match, so callers make them absolute first.
  if (path.empty() || path[0] != '/') return false;
  // Lexically: empty parts ("//") and "." parts left out.
  std::string clean;
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + i, end - i);
    if (!part.empty() && part != ".") {
      clean += '/';
      clean += part;
    }
    // Skips the slash; past the last part i becomes size + 1 and ends the loop. For example,
    // "/dev//./i2c-3" cleans to "/dev/i2c-3".
    i = end + 1;
  }
  std::string_view rest = clean;
  if (rest.starts_with("/dev/i2c-")) {
    rest.remove_prefix(9);
  } else if (rest.starts_with("/dev/i2c/")) {
    rest.remove_prefix(9);
  } else {
    return false;
  }
  // At most seven digits, so n cannot overflow. "0" is taken, "01" is not.
  if (rest.empty() || rest.size() > 7 || (rest[0] == '0' && rest.size() > 1)) return false;
  uint64_t n = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > kMaxBus) return false;
  bus = static_cast<uint32_t>(n);
  return true;
}

}  // namespace i2cdev
