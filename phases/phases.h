// The timing of a bus as a real-time trace shows it: each phase the bus's parts are rated for,
// found from the SCL and SDA changes of a value change dump, and held against its minimum.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tolvik/serial/bus_timing.h"
#include "wire/vcd_reader.h"

namespace phases {

enum class Phase {
  kSclHigh,     // SCL rise to fall
  kSclLow,      // SCL fall to rise
  kStartHold,   // SDA falls under the high clock (a START) to SCL's fall
  kStartSetup,  // SCL rise to a START
  kStopSetup,   // SCL rise to SDA's rise under the high clock (a STOP)
  kBusFree,     // a STOP to the next START
  kDataSetup,   // SDA changes under the low clock to SCL's rise
  kSclPeriod,   // SCL rise to the next rise, or fall to the next fall, with no START or STOP
                // between: one period of the clock
};
inline constexpr int kPhases = 8;

// As a person reads it: "SCL high", "START hold", ...
const char* Name(Phase phase);
// The minimum for the phase out of a table of them.
int64_t MinimumOf(Phase phase, const tolvik::serial::BusTiming& minimums);

struct FoundPhase {
  Phase phase;
  int64_t begin = 0;   // ps
  int64_t length = 0;  // ps
};

// Every whole phase: one that began with a change in the trace and ended with a later one. A
// data set-up is only counted for a change made while the clock was low (whichever came later
// of SCL's fall and SDA's change begins it), so that it never stands in for the low clock.
std::vector<FoundPhase> FindPhases(const wire::BusTrace& trace);

struct PhaseReport {
  int count = 0;
  int64_t shortest = 0;  // ps, of those counted
  int64_t shortest_at = 0;
  std::vector<FoundPhase> short_ones;  // below the minimum, in order
};

struct Report {
  tolvik::serial::BusTiming minimums;  // ns
  std::array<PhaseReport, kPhases> phases;

  bool AllHold() const;
};

Report Check(const std::vector<FoundPhase>& found, const tolvik::serial::BusTiming& minimums);

// A table of each phase: its minimum, the count found, the shortest and where, how many were
// short; then the short ones, at most `listed` of each kind.
std::string Format(const Report& report, int listed = 10);

}  // namespace phases
