// A waveform of the board for any viewer that reads value change dumps: one time step per
// platform call, so the picture shows the bus exactly as the program made it, call by call.
#pragma once

#include <cstdint>
#include <ostream>

#include "sim/adapter.h"

namespace sim {

class VcdWriter final : public Probe {
 public:
  // Writes the header and the levels at step 0 at once. The stream must outlive the writer.
  VcdWriter(std::ostream& out, const LineLevels& now);
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  void CallDone(Call call, const LineLevels& lines) override;

  uint64_t steps() const { return step_; }

 private:
  std::ostream& out_;
  LineLevels last_;
  uint64_t step_ = 0;
};

}  // namespace sim
