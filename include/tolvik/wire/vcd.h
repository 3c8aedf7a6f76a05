// A waveform of the board for any viewer that reads value change dumps: by default one time
// step per platform call, so the picture shows the bus exactly as the program made it, call
// by call; or in real time, for a look at the bus's timing.
#pragma once

#include <cstdint>
#include <ostream>

#include "tolvik/serial/clock.h"
#include "tolvik/wire/lines.h"

namespace tolvik::wire {

// The file always ends on a time of its own after the last call's, the close: readers that
// take the last time in the file as the end of the capture (sigrok, PulseView) drop a change
// made at that very time, and the last change of a run is its final STOP. So the close is
// written as soon as a call is done, and a trace whose run stops anywhere, even cut short,
// ends one time unit after its last call: in steps, at the count of calls plus one.
class VcdWriter final : public Probe {
 public:
  // One step per call (the unit says 1 us, so that a viewer shows one step as one sample).
  // Writes the header, the levels at step 0 and the time of step 1 at once. The stream must
  // outlive the writer.
  VcdWriter(std::ostream& out, const LineLevels& now);
  // In real time: each call's changes at the nanoseconds of clock from now to the moment the
  // call is done, when the line has changed on a real port too; the unit is 1 ns. Calls
  // closer together than that get a nanosecond each. clock must outlive the writer.
  VcdWriter(std::ostream& out, const LineLevels& now, tolvik::serial::Clock& clock);
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  void CallDone(Call call, const LineLevels& lines) override;

  // The calls seen; in steps, the file's last time is one more.
  uint64_t steps() const { return step_; }

 private:
  void Begin(const char* timescale, const LineLevels& now);

  std::ostream& out_;
  tolvik::serial::Clock* clock_ = nullptr;  // null: steps
  int64_t origin_ = 0;
  LineLevels last_;
  uint64_t step_ = 0;
  uint64_t end_ = 1;  // the close, the file's last time
};

}  // namespace tolvik::wire
