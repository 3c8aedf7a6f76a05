#include "sim/vcd.h"

#include <array>

namespace sim {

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
  out_ << "$version tolvik simulated board $end\n"
          "$timescale 1 us $end\n"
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
  for (const Signal& signal : kSignals) {
    if (lines.*signal.level != last_.*signal.level) Value(out_, signal, lines);
  }
  last_ = lines;
  out_ << '#' << step_ + 1 << '\n';
}

}  // namespace sim
