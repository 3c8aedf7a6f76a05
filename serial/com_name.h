// Port names as the programs know them (COM1, COM2, ...) mapped to Linux devices.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvik::serial {

// COMn, letters in any case, n from 1: /dev/ttyS<n-1>. A name that begins with /dev/ stands
// as it is. Anything else, COM0 among it, denotes no device.
std::optional<std::string> DevicePath(std::string_view name);

}  // namespace tolvik::serial
