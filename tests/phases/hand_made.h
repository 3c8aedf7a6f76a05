// A trace made by hand, with one phase too short of each kind.
#pragma once

#include <cstdint>
#include <string>

namespace timing_test {

// Times in ns; each is written as time x per units of timescale. Two transactions: the first
// keeps every standard-mode minimum, the second has one phase of each kind too short.
inline std::string HandMade(const std::string& timescale, int64_t per) {
  struct Change {
    int64_t ns;
    char id;  // ! SCL, " SDA
    char level;
  };
  const Change changes[] = {
      // START (its set-up and the bus free before it unknown), a 1, a 0, STOP.
      {10000, '"', '0'},
      {14000, '!', '0'},
      {15000, '"', '1'},
      {18700, '!', '1'},
      {22700, '!', '0'},
      {23000, '"', '0'},
      {27400, '!', '1'},
      {31400, '"', '1'},
      // START after 4600 of bus free, held 3900; a bit set up 200 before a clock low for
      // 4300 and high for 3900; a repeated START set up 4600; STOP set up 3900.
      {36000, '"', '0'},
      {39900, '!', '0'},
      {44000, '"', '1'},
      {44200, '!', '1'},
      {48100, '!', '0'},
      {52800, '!', '1'},
      {57400, '"', '0'},
      {61400, '!', '0'},
      {66100, '!', '1'},
      {70000, '"', '1'},
  };
  std::string vcd = "$version by hand $end\n$timescale " + timescale +
                    " $end\n$scope module board $end\n$var wire 1 ! SCL $end\n"
                    "$var wire 1 \" SDA $end\n$upscope $end\n$enddefinitions $end\n"
                    "#0\n$dumpvars\n1!\n1\"\n$end\n";
  for (const Change& c : changes) {
    vcd += "#" + std::to_string(c.ns * per) + "\n" + c.level + c.id + "\n";
  }
  vcd += "#" + std::to_string(70001 * per) + "\n";
  return vcd;
}

}  // namespace timing_test
