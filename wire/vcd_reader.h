// A value change dump read back as the bus it shows: SCL and SDA, change by change, in
// picoseconds, whatever the file's time unit. The tool that checks a trace's timing reads traces
// with it, and the tests read the twins' traces with it as a person's viewer would.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace wire {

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
  int64_t end = 0;   // the last time in the file
  int64_t unit = 0;  // the picoseconds of the file's time unit
};

// Reads SCL and SDA (1-bit variables of those names, in any scope) from a VCD. Returns what is
// wrong with it, or "" when it was read. What is wrong on a line names the line ("line 7: ...")
// and shows at most the start of the word, its unprintable bytes escaped; a line longer than
// 4096 bytes is refused as soon as it is, and so is a last line that has no end.
std::string ReadVcd(std::istream& in, BusTrace& trace);

}  // namespace wire
