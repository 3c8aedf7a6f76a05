// The texts the programs on the bus share, as a person reads them.
#pragma once

namespace tolvik::bus {

inline constexpr char kIcAntwoordtNiet[] = "IC antwoordt niet.";
inline constexpr char kCtsAan[] = "CTS aan";
inline constexpr char kDsrAan[] = "DSR aan";
inline constexpr char kRlsAan[] = "RLS aan";
inline constexpr char kDcdAan[] = "DCD aan";

}  // namespace tolvik::bus
