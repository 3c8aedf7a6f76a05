// A port that writes down every platform call, for tests that hold the exact call order.
#pragma once

#include <optional>
#include <string>

#include "tolvik/serial/port.h"

namespace testing_support {

// Calls are recorded as "B1" / "B0" (break set / cleared), "D1" / "D0" (DTR), "M" (status).
class RecordingPort final : public tolvik::serial::Port {
 public:
  void SetBreak(bool on) override { Add(on ? "B1" : "B0"); }
  void SetDtr(bool on) override { Add(on ? "D1" : "D0"); }
  std::optional<uint8_t> ModemStatus() override {
    Add("M");
    return word;
  }

  std::string calls;
  std::optional<uint8_t> word = 0;

 private:
  void Add(const char* call) {
    if (!calls.empty()) calls += ' ';
    calls += call;
  }
};

}  // namespace testing_support
