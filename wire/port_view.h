// The wire as a program can see it from its own side of the port, for the real program's --log
// and --trace: SCL and SDA as it drives them, and the chips' hold on SDA as CTS shows it
// whenever it looks. The board's monitor and trace writer read that view as they read the
// simulated wire, so on a bus whose chips behave the real program's log and trace read as its
// twin's, line for line and step for step.
//
// A chip moves SDA only just after SCL falls, and holds it until SCL falls again; the program
// reads it while SCL is high. So the calls from one fall of SCL to the next are held back until
// the program reads SDA with DTR releasing it, or until the next fall, and then passed on with
// the chips' hold known: low where CTS read low, released where the program never looked (as a
// chip is after a byte it was not asked to answer). A chip that holds SDA where the program
// never looks, such as one that swallows a STOP, is not seen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "tolvik/serial/clock.h"
#include "tolvik/serial/opener.h"
#include "tolvik/wire/lines.h"
#include "tolvik/wire/monitor.h"
#include "tolvik/wire/vcd.h"

namespace wire {

// What --log and --trace are made from: the simulated board of the twin, or the view of the
// real program.
class Source {
 public:
  virtual ~Source() = default;
  // Passes on whatever the wire has seen and not yet told the monitor and the trace.
  virtual void Flush() {}
  // A waveform from now on; the stream must outlive the wire.
  virtual void StartTrace(std::ostream& out) = 0;
  virtual void SetTransactionObserver(tolvik::wire::Monitor::Observer observer) = 0;
  virtual const tolvik::wire::Monitor& monitor() const = 0;
};

class PortView final : public Source {
 public:
  PortView() = default;
  PortView(const PortView&) = delete;
  PortView& operator=(const PortView&) = delete;

  // The same opener, with every port it opens reporting each call to this view, which must
  // outlive the ports.
  tolvik::serial::Opener Watch(tolvik::serial::Opener opener);

  // From now on the trace is stamped with clock's time of each call, as a twin's in real time
  // is; clock must outlive the view.
  void TraceInRealTime(tolvik::serial::Clock& clock) { clock_ = &clock; }

  void Flush() override;
  void StartTrace(std::ostream& out) override;
  void SetTransactionObserver(tolvik::wire::Monitor::Observer observer) override {
    monitor_.SetTransactionObserver(std::move(observer));
  }
  const tolvik::wire::Monitor& monitor() const override { return monitor_; }

  // Each call made on a watched port, after it was made; status is what a status read gave.
  void Break(bool on);
  void Dtr(bool on);
  void Status(std::optional<uint8_t> status);

 private:
  class WatchedPort;

  // The time of the call being told, for the trace, which is written after the call was made.
  class CallTime final : public tolvik::serial::Clock {
   public:
    int64_t Now() override { return at; }
    void WaitUntil(int64_t) override {}
    int64_t at = 0;
  };

  struct Step {
    tolvik::wire::Call call;
    bool brk;
    bool dtr;
    uint8_t status;  // the last status word read, as of this call
    int64_t at;      // when it was done, on clock_; 0 on steps
  };

  void Made(tolvik::wire::Call call);
  // The steps held back, told with the chips' hold on SDA as now known.
  void Tell();

  tolvik::wire::Monitor monitor_;
  tolvik::serial::Clock* clock_ = nullptr;  // null: the trace in steps
  CallTime told_at_;
  std::unique_ptr<tolvik::wire::VcdWriter> trace_;
  // As the port comes up on the twin's board: both lines released.
  bool brk_ = true;
  bool dtr_ = true;
  uint8_t status_ = tolvik::serial::kCts;
  // Since the last fall of SCL, or the start.
  std::vector<Step> held_;
  bool chips_known_ = false;
  bool chips_low_ = false;
};

}  // namespace wire
