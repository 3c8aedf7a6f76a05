// A waveform of the board for any viewer that reads value change dumps: one time step per
// platform call, so the picture shows the bus exactly as the program made it, call by call.
#pragma once

#include <cstdint>
#include <ostream>

#include "sim/adapter.h"

namespace sim {

// The file always ends on a time step of its own after the last call's, the close: readers
// that take the last time in the file as the end of the capture (sigrok, PulseView) drop a
// change made at that very time, and the last change of a run is its final STOP. So the next
// step's time is written as soon as a call is done, and a trace whose run stops anywhere,
// even cut short, ends one step after its last call: at the count of calls plus one.
class VcdWriter final : public Probe {
 public:
  // Writes the header, the levels at step 0 and the time of step 1 at once. The stream must
  // outlive the writer.
  VcdWriter(std::ostream& out, const LineLevels& now);
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  void CallDone(Call call, const LineLevels& lines) override;

  // The calls seen; the file's last time is one more.
  uint64_t steps() const { return step_; }

 private:
  std::ostream& out_;
  LineLevels last_;
  uint64_t step_ = 0;
};

}  // namespace sim
