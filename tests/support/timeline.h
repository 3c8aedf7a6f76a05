// A clock that only moves when told, and a port that writes each call into the same timeline,
// for tests that hold when the waits come against the calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tolvik/serial/clock.h"
#include "tolvik/serial/port.h"

namespace testing_support {

// Calls as RecordingPort writes them ("B1", "B0", "D1", "D0", "M"), each wait as "w" and its
// length, in order, separated by spaces.
struct Timeline {
  int64_t now = 0;
  std::string events;

  void Add(const std::string& event) {
    if (!events.empty()) events += ' ';
    events += event;
  }
};

class FakeClock final : public tolvik::serial::Clock {
 public:
  explicit FakeClock(Timeline& timeline) : timeline_(timeline) {}
  int64_t Now() override { return timeline_.now; }
  void WaitUntil(int64_t deadline) override {
    if (deadline <= timeline_.now) return;
    timeline_.Add("w" + std::to_string(deadline - timeline_.now));
    timeline_.now = deadline;
  }

 private:
  Timeline& timeline_;
};

// Each call takes call_time on the clock, and is written down as it starts. When given a
// port, it passes each call on to it as it ends, so a board can sit behind the timeline.
class TimelinePort final : public tolvik::serial::Port {
 public:
  TimelinePort(Timeline& timeline, int64_t call_time, tolvik::serial::Port* behind = nullptr)
      : TimelinePort(timeline, std::vector<int64_t>{call_time}, behind) {}
  // Each call takes the next of call_times, which start over after the last
  // (there must be at least one).
  TimelinePort(Timeline& timeline, std::vector<int64_t> call_times,
               tolvik::serial::Port* behind = nullptr)
      : timeline_(timeline), call_times_(std::move(call_times)), behind_(behind) {}

  // Every call from now on takes call_time.
  void set_call_time(int64_t call_time) {
    call_times_ = {call_time};
    next_ = 0;
  }

  void SetBreak(bool on) override {
    Take(on ? "B1" : "B0");
    if (behind_) behind_->SetBreak(on);
  }
  void SetDtr(bool on) override {
    Take(on ? "D1" : "D0");
    if (behind_) behind_->SetDtr(on);
  }
  std::optional<uint8_t> ModemStatus() override {
    Take("M");
    return behind_ ? behind_->ModemStatus() : std::optional<uint8_t>(0);
  }
  int failure() const override { return behind_ ? behind_->failure() : 0; }

 private:
  void Take(const char* call) {
    timeline_.Add(call);
    timeline_.now += call_times_[next_];
    next_ = (next_ + 1) % call_times_.size();
  }

  Timeline& timeline_;
  std::vector<int64_t> call_times_;
  size_t next_ = 0;
  tolvik::serial::Port* behind_;
};

// The timeline with its waits left out: the calls alone.
inline std::string CallsOf(const std::string& events) {
  std::string calls;
  size_t at = 0;
  while (at < events.size()) {
    size_t end = events.find(' ', at);
    if (end == std::string::npos) end = events.size();
    const std::string event = events.substr(at, end - at);
    if (event[0] != 'w') {
      if (!calls.empty()) calls += ' ';
      calls += event;
    }
    at = end + 1;
  }
  return calls;
}

}  // namespace testing_support
