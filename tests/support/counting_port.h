// Stands between the master and a port and counts what really was asked of the port, by kind,
// to hold against what the board's monitor counted.
#pragma once

#include <optional>

#include "tolvik/serial/port.h"
#include "tolvik/wire/monitor.h"

namespace testing_support {

class CountingPort final : public tolvik::serial::Port {
 public:
  explicit CountingPort(tolvik::serial::Port& port) : port_(port) {}

  void SetBreak(bool on) override {
    ++(on ? counts_.break_on : counts_.break_off);
    port_.SetBreak(on);
  }
  void SetDtr(bool on) override {
    ++(on ? counts_.dtr_on : counts_.dtr_off);
    port_.SetDtr(on);
  }
  std::optional<uint8_t> ModemStatus() override {
    ++counts_.modem_status;
    return port_.ModemStatus();
  }

  int failure() const override { return port_.failure(); }
  bool status_fresh() const override { return port_.status_fresh(); }
  tolvik::serial::Clock& clock() override { return port_.clock(); }

  const tolvik::wire::CallCounts& counts() const { return counts_; }

 private:
  tolvik::serial::Port& port_;
  tolvik::wire::CallCounts counts_;
};

}  // namespace testing_support
