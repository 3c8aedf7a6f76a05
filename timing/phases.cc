#include "timing/phases.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace timing {

namespace {

constexpr int64_t kPicosPerNano = 1000;

// Picoseconds in one unit of "$timescale <number> <unit>", or nullopt.
std::optional<int64_t> Picoseconds(const std::string& number, const std::string& unit) {
  int64_t per = 0;
  if (unit == "s") per = 1'000'000'000'000;
  if (unit == "ms") per = 1'000'000'000;
  if (unit == "us") per = 1'000'000;
  if (unit == "ns") per = 1'000;
  if (unit == "ps") per = 1;
  if (per == 0) return std::nullopt;
  if (number == "1") return per;
  if (number == "10") return per * 10;
  if (number == "100") return per * 100;
  return std::nullopt;
}

// A line of a trace is short; one longer than this is no trace's (an endless input such as
// /dev/zero has no line end at all), and is refused rather than read on for ever.
constexpr size_t kLongestLine = 4096;
// How much of a word a refusal shows: a person needs to see which word it is, not all of it.
constexpr size_t kShownBytes = 40;

// The start of a word or line as a refusal shows it: at most kShownBytes, every byte that is
// not printable ASCII (and the backslash) as \xNN, so that no raw byte of the file reaches a
// terminal.
std::string Shown(std::string_view word) {
  std::string text;
  for (const char c : word.substr(0, kShownBytes)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= ' ' && byte < 0x7F && byte != '\\') {
      text += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    }
  }
  if (word.size() > kShownBytes) text += "...";
  return text;
}

// The words of a trace, line by line, each with the number of its line. A line longer than
// kLongestLine, or a last line the input cuts off before its end, ends the words with a
// refusal of its own.
class Words {
 public:
  explicit Words(std::istream& in) : in_(*in.rdbuf()) {}

  // The next word; false at the end of the input, or when a line was refused (error()).
  bool Next(std::string& word) {
    while (true) {
      const size_t begin = line_text_.find_first_not_of(kBlanks, at_);
      if (begin != std::string::npos) {
        const size_t end = std::min(line_text_.find_first_of(kBlanks, begin), line_text_.size());
        word = line_text_.substr(begin, end - begin);
        at_ = end;
        return true;
      }
      if (!NextLine()) return false;
    }
  }

  // The refusal of a word on the line of the last word read.
  std::string At(const std::string& what) const {
    return "line " + std::to_string(line_) + ": " + what;
  }

  // Why the words ended early; "" when the input ended where a line did.
  const std::string& error() const { return error_; }

  // What to say when the input ended where the trace should have gone on: the refused line
  // first, since that is where it ended.
  std::string Ended(const std::string& otherwise) const {
    return error_.empty() ? otherwise : error_;
  }

 private:
  static constexpr const char* kBlanks = " \t\r\v\f";

  bool NextLine() {
    if (!error_.empty() || ended_) return false;
    line_text_.clear();
    at_ = 0;
    ++line_;
    while (true) {
      const int c = in_.sbumpc();
      if (c == std::char_traits<char>::eof()) {
        ended_ = true;
        if (line_text_.empty()) return false;
        error_ = "the trace ends in the middle of line " + std::to_string(line_) + ": " +
                 Shown(line_text_);
        return false;
      }
      if (c == '\n') return true;
      if (line_text_.size() == kLongestLine) {
        error_ = "line " + std::to_string(line_) + " is longer than " +
                 std::to_string(kLongestLine) + " bytes: " + Shown(line_text_);
        return false;
      }
      line_text_ += static_cast<char>(c);
    }
  }

  std::streambuf& in_;
  std::string line_text_;
  size_t at_ = 0;
  int line_ = 0;
  bool ended_ = false;
  std::string error_;
};

// The words of the header from one "$keyword" to its "$end", across lines.
bool ReadSection(Words& in, std::vector<std::string>& words) {
  words.clear();
  std::string word;
  while (in.Next(word)) {
    if (word == "$end") return true;
    words.push_back(word);
  }
  return false;
}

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

std::string ReadVcd(std::istream& stream, BusTrace& trace) {
  trace = {};
  Words in(stream);
  std::string scl_id, sda_id;
  std::optional<int64_t> unit;
  std::vector<std::string> words;
  std::string word;
  bool definitions_ended = false;
  while (!definitions_ended && in.Next(word)) {
    if (word[0] != '$') return in.At("not a header keyword: " + Shown(word));
    if (!ReadSection(in, words)) return in.Ended("the header ends inside " + Shown(word));
    if (word == "$timescale") {
      // "1 ns", or "1ns" in one word.
      std::string number, name;
      if (words.size() == 2) {
        number = words[0];
        name = words[1];
      } else if (words.size() == 1) {
        const size_t digits = words[0].find_first_not_of("0123456789");
        number = words[0].substr(0, digits);
        name = digits == std::string::npos ? "" : words[0].substr(digits);
      }
      unit = Picoseconds(number, name);
      if (!unit) return in.At("a time unit that is not 1, 10 or 100 s, ms, us, ns or ps");
    } else if (word == "$var") {
      // $var wire 1 <id> <name> $end
      if (words.size() >= 4 && words[1] == "1") {
        if (words[3] == "SCL") scl_id = words[2];
        if (words[3] == "SDA") sda_id = words[2];
      }
    } else if (word == "$enddefinitions") {
      definitions_ended = true;
    }
  }
  if (!definitions_ended) return in.Ended("no $enddefinitions: not a value change dump");
  if (scl_id.empty() || sda_id.empty()) return "no 1-bit signals named SCL and SDA";
  if (!unit) return "no $timescale: the time unit is not known";

  std::optional<bool> scl, sda;  // as the file says, from its first value on
  std::optional<int64_t> now;
  bool started = false;  // the first time after which a value is a change
  std::optional<bool> next_scl, next_sda;
  // The values of one time, put into the trace once all of that time is read.
  auto settle = [&]() -> std::string {
    if (!started) {
      if (next_scl) scl = next_scl;
      if (next_sda) sda = next_sda;
    } else {
      if (!scl || !sda) return "SCL or SDA has no value before it changes";
      if (next_scl && *next_scl != *scl) {
        scl = next_scl;
        trace.changes.push_back({*now, *scl, *sda});
      }
      if (next_sda && *next_sda != *sda) {
        sda = next_sda;
        trace.changes.push_back({*now, *scl, *sda});
      }
    }
    next_scl.reset();
    next_sda.reset();
    return "";
  };
  while (in.Next(word)) {
    if (word[0] == '#') {
      int64_t time = 0;
      try {
        size_t used = 0;
        time = std::stoll(word.substr(1), &used);
        if (used + 1 != word.size() || time < 0) throw std::invalid_argument(word);
      } catch (const std::exception&) {
        return in.At("not a time: " + Shown(word));
      }
      if (time > INT64_MAX / *unit) return in.At("a time too far for picoseconds: " + Shown(word));
      time *= *unit;
      if (now && time < *now) return in.At("time goes back at " + Shown(word));
      if (now) {
        if (std::string error = settle(); !error.empty()) return in.At(error);
        if (!started) {
          if (!scl || !sda) return in.At("no levels of SCL and SDA at the first time");
          trace.start = {*now, *scl, *sda};
          started = true;
        }
      }
      now = time;
    } else if (word == "$dumpvars" || word == "$end" || word == "$dumpall" || word == "$dumpon" ||
               word == "$dumpoff") {
    } else if (word == "$comment") {
      if (!ReadSection(in, words)) return in.Ended("a comment that does not end");
    } else if (word[0] == '0' || word[0] == '1' || word[0] == 'x' || word[0] == 'X' ||
               word[0] == 'z' || word[0] == 'Z') {
      if (!now) return in.At("a value before the first time: " + Shown(word));
      const std::string id = word.substr(1);
      if (id != scl_id && id != sda_id) continue;
      if (word[0] != '0' && word[0] != '1') {
        return in.At("SCL or SDA is neither 0 nor 1: " + Shown(word));
      }
      (id == scl_id ? next_scl : next_sda) = word[0] == '1';
    } else if (word[0] == 'b' || word[0] == 'B' || word[0] == 'r' || word[0] == 'R') {
      in.Next(word);  // a vector or real value and its id: not ours
    } else {
      return in.At("not a value or time: " + Shown(word));
    }
  }
  // Only the end of the input ends the loop: a line refused there is what ended it.
  if (!in.error().empty()) return in.error();
  if (!now) return "no time in the trace";
  if (std::string error = settle(); !error.empty()) return error;
  if (!started) {
    if (!scl || !sda) return "no levels of SCL and SDA at the first time";
    trace.start = {*now, *scl, *sda};
  }
  trace.end = *now;
  return "";
}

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
  }
  return "";
}

int64_t MinimumOf(Phase phase, const tolvik::serial::BusTiming& minimums) {
  switch (phase) {
    case Phase::kSclHigh:
      return minimums.scl_high;
    case Phase::kSclLow:
      return minimums.scl_low;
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

std::vector<FoundPhase> FindPhases(const BusTrace& trace) {
  std::vector<FoundPhase> found;
  bool scl = trace.start.scl;
  bool sda = trace.start.sda;
  std::optional<int64_t> scl_since, sda_since;  // the last change of each, once there is one
  std::optional<int64_t> start_at, stop_at;
  auto add = [&found](Phase phase, int64_t begin, int64_t end) {
    found.push_back({phase, begin, end - begin});
  };
  for (const BusChange& change : trace.changes) {
    const int64_t t = change.time;
    if (change.scl != scl) {
      if (change.scl) {
        if (scl_since) add(Phase::kSclLow, *scl_since, t);
        if (sda_since && scl_since && *sda_since >= *scl_since) {
          add(Phase::kDataSetup, *sda_since, t);
        }
      } else {
        if (scl_since) add(Phase::kSclHigh, *scl_since, t);
        if (start_at) add(Phase::kStartHold, *start_at, t);
        start_at.reset();
      }
      scl = change.scl;
      scl_since = t;
    } else if (change.sda != sda) {
      if (scl) {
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

}  // namespace timing
