#include "serial/com_name.h"

#include <cctype>

namespace tolvik::serial {

std::optional<std::string> DevicePath(std::string_view name) {
  if (name.starts_with("/dev/")) return std::string(name);
  if (name.size() < 4) return std::nullopt;
  for (size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return std::nullopt;
  }
  const std::string_view digits = name.substr(3);
  // A leading zero (COM0, COM01) names no port; nine digits keep n inside an int.
  if (digits.size() > 9 || digits.front() == '0') return std::nullopt;
  long n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return "/dev/ttyS" + std::to_string(n - 1);
}

}  // namespace tolvik::serial
