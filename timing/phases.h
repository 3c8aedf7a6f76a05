// The timing of a bus as a real-time trace shows it: each phase the bus's parts are rated for,
// found from the SCL and SDA changes of a value change dump, and held against its minimum.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "tolvik/serial/bus_timing.h"

namespace timing {

// The bus after one change: one line moves per change. Times in picoseconds, so that any
// time unit from 1 s down to 1 ps is held exactly.
struct BusChange {
  int64_t time = 0;
  bool scl = true;
  bool sda = true;
};

// The levels the trace starts with (not a change: nothing is known of how long they had
// lasted), then every change in order. Where both lines change at one time, SCL moves first:
// in a trace of the board one call moved SCL and a device answered on SDA.
struct BusTrace {
  BusChange start;
  std::vector<BusChange> changes;
  int64_t end = 0;  // the last time in the file
};

// Reads SCL and SDA (1-bit variables of those names, in any scope) from a VCD. Returns what is
// wrong with it, or "" when it was read. What is wrong on a line names the line ("line 7: ...")
// and shows at most the start of the word, its unprintable bytes escaped; a line longer than
// 4096 bytes is refused as soon as it is, and so is a last line that has no end.
std::string ReadVcd(std::istream& in, BusTrace& trace);

enum class Phase {
  kSclHigh,     // SCL rise to fall
  kSclLow,      // SCL fall to rise
  kStartHold,   // SDA falls under the high clock (a START) to SCL's fall
  kStartSetup,  // SCL rise to a START
  kStopSetup,   // SCL rise to SDA's rise under the high clock (a STOP)
  kBusFree,     // a STOP to the next START
  kDataSetup,   // SDA changes under the low clock to SCL's rise
};
inline constexpr int kPhases = 7;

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
std::vector<FoundPhase> FindPhases(const BusTrace& trace);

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

}  // namespace timing
