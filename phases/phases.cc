/*
 * Turns a trace of SCL and SDA changes into timed bus phases and holds each against its rated
 * minimum. FindPhases walks the changes once, keeping each line's level and last change time, and
 * emits a FoundPhase whenever a phase closes. Check folds those into one PhaseReport per kind,
 * comparing picosecond lengths with nanosecond minimums. Format turns the report into a table and
 * a list of the short ones, using the same MinimumOf as Check.
 */
#include "phases/phases.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>

namespace phases {

namespace {

constexpr int64_t kPicosPerNano = 1000;

// Whole nanoseconds print with no fraction and anything else with three decimals: 2000 ps gives
// "2", and 1500 ps gives "1.500".
std::string Ns(int64_t picos) {
  char text[32];
  if (picos % kPicosPerNano == 0) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(picos / kPicosPerNano));
  } else {
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(picos) / kPicosPerNano);
  }
  return text;
}

}  // namespace

const char* Name(Phase phase) {
  switch (phase) {
    case Phase::kSclHigh:
      return "SCL high";
    case Phase::kSclLow:
      return "SCL low";
    case Phase::kStartHold:
      return "START hold";
    case Phase::kStartSetup:
      return "START set-up";
    case Phase::kStopSetup:
      return "STOP set-up";
    case Phase::kBusFree:
      return "bus free";
    case Phase::kDataSetup:
      return "data set-up";
    case Phase::kSclPeriod:
      return "SCL period";
  }
  return "";
}

// A nonzero scl_high_least or scl_low_least is used in place of scl_high or scl_low; when it is
// zero, the usual value stands.
int64_t MinimumOf(Phase phase, const tolvik::serial::BusTiming& minimums) {
  switch (phase) {
    case Phase::kSclHigh:
      return minimums.scl_high_least != 0 ? minimums.scl_high_least : minimums.scl_high;
    case Phase::kSclLow:
      return minimums.scl_low_least != 0 ? minimums.scl_low_least : minimums.scl_low;
    case Phase::kSclPeriod:
      return minimums.period;
    case Phase::kStartHold:
      return minimums.start_hold;
    case Phase::kStartSetup:
      return minimums.start_setup;
    case Phase::kStopSetup:
      return minimums.stop_setup;
    case Phase::kBusFree:
      return minimums.bus_free;
    case Phase::kDataSetup:
      return minimums.data_setup;
  }
  return 0;
}

std::vector<FoundPhase> FindPhases(const wire::BusTrace& trace) {
  std::vector<FoundPhase> found;
  bool scl = trace.start.scl;
  bool sda = trace.start.sda;
  std::optional<int64_t> scl_since, sda_since;  // the last change of each, once there is one
  std::optional<int64_t> start_at, stop_at;
  // The last rise and fall of SCL with no START or STOP since.
  std::optional<int64_t> rise, fall;
  auto add = [&found](Phase phase, int64_t begin, int64_t end) {
    found.push_back({phase, begin, end - begin});
  };
  for (const wire::BusChange& change : trace.changes) {
    const int64_t t = change.time;
    if (change.scl != scl) {
      // Rise and fall each keep their own last edge, so a period runs rise to rise or fall to
      // fall; the first edge of either kind only starts one.
      std::optional<int64_t>& same_edge = change.scl ? rise : fall;
      if (same_edge) add(Phase::kSclPeriod, *same_edge, t);
      same_edge = t;
      if (change.scl) {
        if (scl_since) add(Phase::kSclLow, *scl_since, t);
        // Before a rise, SCL's last change was its fall, so this counts only an SDA change made
        // while the clock was low. For example, SCL falls at 100, SDA moves at 150 and SCL rises
        // at 400, giving a set-up of 250 from 150. An SDA move before the fall is skipped, so that
        // the low clock is not counted as data set-up.
        if (sda_since && scl_since && *sda_since >= *scl_since) {
          add(Phase::kDataSetup, *sda_since, t);
        }
      } else {
        if (scl_since) add(Phase::kSclHigh, *scl_since, t);
        // Only the first fall after a START closes its hold; the reset keeps later falls from
        // counting it again.
        if (start_at) add(Phase::kStartHold, *start_at, t);
        start_at.reset();
      }
      scl = change.scl;
      scl_since = t;
    } else if (change.sda != sda) {
      // An SDA change under a low clock is data and only moves sda_since. Under a high clock it is
      // a STOP when rising or a START when falling, and it clears both edges, so that no period
      // spans it.
      if (scl) {
        rise.reset();
        fall.reset();
        if (change.sda) {
          if (scl_since) add(Phase::kStopSetup, *scl_since, t);
          stop_at = t;
          start_at.reset();
        } else {
          if (scl_since) add(Phase::kStartSetup, *scl_since, t);
          if (stop_at) add(Phase::kBusFree, *stop_at, t);
          start_at = t;
          stop_at.reset();
        }
      }
      sda = change.sda;
      sda_since = t;
    }
  }
  return found;
}

bool Report::AllHold() const {
  for (const PhaseReport& phase : phases) {
    if (!phase.short_ones.empty()) return false;
  }
  return true;
}

Report Check(const std::vector<FoundPhase>& found, const tolvik::serial::BusTiming& minimums) {
  Report report;
  report.minimums = minimums;
  for (const FoundPhase& phase : found) {
    PhaseReport& kind = report.phases[static_cast<size_t>(phase.phase)];
    // The strict "<" keeps the first of equally short phases. Minimums are in ns, so 4000 ns
    // becomes 4,000,000 ps before the compare.
    if (kind.count == 0 || phase.length < kind.shortest) {
      kind.shortest = phase.length;
      kind.shortest_at = phase.begin;
    }
    ++kind.count;
    if (phase.length < MinimumOf(phase.phase, minimums) * kPicosPerNano) {
      kind.short_ones.push_back(phase);
    }
  }
  return report;
}

std::string Format(const Report& report, int listed) {
  std::ostringstream out;
  char line[160];
  // Times in ns.
  std::snprintf(line, sizeof line, "%-12s %8s %7s %9s %14s %6s\n", "phase", "minimum", "found",
                "shortest", "at", "short");
  out << line;
  for (int i = 0; i < kPhases; ++i) {
    const auto phase = static_cast<Phase>(i);
    const PhaseReport& kind = report.phases[static_cast<size_t>(i)];
    const std::string shortest = kind.count == 0 ? "-" : Ns(kind.shortest);
    const std::string at = kind.count == 0 ? "-" : Ns(kind.shortest_at);
    std::snprintf(line, sizeof line, "%-12s %8lld %7d %9s %14s %6zu\n", Name(phase),
                  static_cast<long long>(MinimumOf(phase, report.minimums)), kind.count,
                  shortest.c_str(), at.c_str(), kind.short_ones.size());
    out << line;
  }
  for (int i = 0; i < kPhases; ++i) {
    const PhaseReport& kind = report.phases[static_cast<size_t>(i)];
    int shown = 0;
    for (const FoundPhase& phase : kind.short_ones) {
      // Once `listed` lines are written, the next short one ends the list with the count left
      // over: 13 short with listed 10 gives ten lines and "and 3 more".
      if (shown++ == listed) {
        out << "  and " << kind.short_ones.size() - static_cast<size_t>(listed) << " more "
            << Name(phase.phase) << " too short\n";
        break;
      }
      out << "too short: " << Name(phase.phase) << " of " << Ns(phase.length) << " ns at "
          << Ns(phase.begin) << " ns\n";
    }
  }
  return out.str();
}

}  // namespace phases
