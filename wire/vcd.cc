#include "tolvik/wire/vcd.h"

#include <array>

namespace tolvik::wire {

namespace {

struct Signal {
  char id;
  const char* name;
  bool LineLevels::*level;
};

// SCL and SDA are the bus; the rest are the port's own lines as the program sees them.
constexpr std::array<Signal, 8> kSignals{{
    {'!', "SCL", &LineLevels::scl},
    {'"', "SDA", &LineLevels::sda},
    {'%', "BRK", &LineLevels::brk},
    {'&', "DTR", &LineLevels::dtr},
    {'\'', "CTS", &LineLevels::cts},
    {'(', "DSR", &LineLevels::dsr},
    {')', "RI", &LineLevels::ring},
    {'*', "DCD", &LineLevels::dcd},
}};

void Value(std::ostream& out, const Signal& signal, const LineLevels& lines) {
  out << (lines.*signal.level ? '1' : '0') << signal.id << '\n';
}

}  // namespace

VcdWriter::VcdWriter(std::ostream& out, const LineLevels& now) : out_(out), last_(now) {
  // The time unit stands for one platform call, not for real time.
  Begin("1 us", now);
}

VcdWriter::VcdWriter(std::ostream& out, const LineLevels& now, tolvik::serial::Clock& clock)
    : out_(out), clock_(&clock), origin_(clock.Now()), last_(now) {
  Begin("1 ns", now);
}

void VcdWriter::Begin(const char* timescale, const LineLevels& now) {
  out_ << "$version tolvik simulated board $end\n"
          "$timescale "
       << timescale
       << " $end\n"
          "$scope module board $end\n";
  for (const Signal& signal : kSignals) {
    out_ << "$var wire 1 " << signal.id << ' ' << signal.name << " $end\n";
  }
  out_ << "$upscope $end\n"
          "$enddefinitions $end\n"
          "#0\n"
          "$dumpvars\n";
  for (const Signal& signal : kSignals) Value(out_, signal, now);
  out_ << "$end\n"
          "#1\n";
}

void VcdWriter::CallDone(Call, const LineLevels& lines) {
  ++step_;
  // In steps a call's time is the close already written; in real time it is later, unless
  // the call came within a nanosecond of the one before.
  uint64_t time = end_;
  if (clock_ != nullptr) {
    const int64_t elapsed = clock_->Now() - origin_;
    if (elapsed > 0 && static_cast<uint64_t>(elapsed) > end_) {
      time = static_cast<uint64_t>(elapsed);
      out_ << '#' << time << '\n';
    }
  }
  for (const Signal& signal : kSignals) {
    if (lines.*signal.level != last_.*signal.level) Value(out_, signal, lines);
  }
  last_ = lines;
  end_ = time + 1;
  out_ << '#' << end_ << '\n';
}

}  // namespace tolvik::wire
