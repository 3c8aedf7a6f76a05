#include "wire/vcd_reader.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace wire {

namespace {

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
  trace.unit = *unit;
  return "";
}

}  // namespace wire
