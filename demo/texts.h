// The texts the two demonstration programs share, as a person reads them, in their own Dutch.
#pragma once

#include <string>
#include <string_view>

#include "tolvik/serial/opener.h"

namespace demo {

inline constexpr char kIcAntwoordtNiet[] = "IC antwoordt niet.";
inline constexpr char kCtsAan[] = "CTS aan";
inline constexpr char kDsrAan[] = "DSR aan";
inline constexpr char kRlsAan[] = "RLS aan";
inline constexpr char kDcdAan[] = "DCD aan";

// One line: which port, which device, and why it did not open.
std::string DescribeFailure(std::string_view name, const tolvik::serial::OpenResult& result);

// One line for a port that opened and then stopped working, with the system's error.
std::string DescribeLoss(std::string_view name, std::string_view device, int system_error);

}  // namespace demo
