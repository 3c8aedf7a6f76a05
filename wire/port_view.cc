/*
 * Sits between the program and its serial port: each port it opens is wrapped so every break, DTR
 * and status call reaches this view after the real call is made. Each call becomes a Step that is
 * held back, not passed on at once. Held steps are passed on, in order, to the monitor and then
 * the trace in either of two cases: a CTS read taken while DTR releases SDA settles the chips'
 * hold, or BREAK going off (SCL falling) ends the stretch.
 */
#include "wire/port_view.h"

#include <utility>

namespace wire {

class PortView::WatchedPort final : public tolvik::serial::Port {
 public:
  // The view is held by reference, so it must outlive this port.
  WatchedPort(std::unique_ptr<tolvik::serial::Port> port, PortView& view)
      : port_(std::move(port)), view_(view) {}

  void SetBreak(bool on) override {
    port_->SetBreak(on);
    view_.Break(on);
  }
  void SetDtr(bool on) override {
    port_->SetDtr(on);
    view_.Dtr(on);
  }
  // The status is reported as the real port returned it, empty when unreadable, and handed back
  // unchanged.
  std::optional<uint8_t> ModemStatus() override {
    const std::optional<uint8_t> status = port_->ModemStatus();
    view_.Status(status);
    return status;
  }
  int failure() const override { return port_->failure(); }
  bool status_fresh() const override { return port_->status_fresh(); }
  tolvik::serial::Clock& clock() override { return port_->clock(); }

 private:
  std::unique_ptr<tolvik::serial::Port> port_;
  PortView& view_;
};

tolvik::serial::Opener PortView::Watch(tolvik::serial::Opener opener) {
  return [this, opener = std::move(opener)](std::string_view name) {
    tolvik::serial::OpenResult result = opener(name);
    // A failed open is returned as is, with no port to wrap.
    if (result.ok()) result.port = std::make_unique<WatchedPort>(std::move(result.port), *this);
    return result;
  };
}

void PortView::StartTrace(std::ostream& out) {
  Flush();
  const tolvik::wire::LineLevels now{
      .scl = brk_, .sda = dtr_ && !chips_low_, .brk = brk_, .dtr = dtr_};
  if (clock_ == nullptr) {
    trace_ = std::make_unique<tolvik::wire::VcdWriter>(out, now);
    return;
  }
  // Set before the writer is built so its origin is the current time; each told step later moves
  // this to the step's own time.
  told_at_.at = clock_->Now();
  trace_ = std::make_unique<tolvik::wire::VcdWriter>(out, now, told_at_);
}

void PortView::Break(bool on) {
  if (brk_ && !on) {
    // The chips move now: what was held back is settled, and what follows is not known.
    Tell();
    chips_known_ = false;
    chips_low_ = false;
  }
  brk_ = on;
  Made(on ? tolvik::wire::Call::kBreakOn : tolvik::wire::Call::kBreakOff);
}

void PortView::Dtr(bool on) {
  dtr_ = on;
  Made(on ? tolvik::wire::Call::kDtrOn : tolvik::wire::Call::kDtrOff);
}

void PortView::Status(std::optional<uint8_t> status) {
  // With DTR pulling SDA low, CTS says nothing of the chips; nor does an unreadable word.
  if (status && dtr_) {
    status_ = *status;
    chips_known_ = true;
    chips_low_ = (*status & tolvik::serial::kCts) == 0;
  } else if (status) {
    status_ = *status;
  }
  Made(tolvik::wire::Call::kModemStatus);
}

void PortView::Flush() { Tell(); }

void PortView::Made(tolvik::wire::Call call) {
  // The step keeps the line levels as they stand after this call. Once the chips' hold is known,
  // each new call is passed on at once.
  held_.push_back(Step{call, brk_, dtr_, status_, clock_ != nullptr ? clock_->Now() : 0});
  if (chips_known_) Tell();
}

void PortView::Tell() {
  for (const Step& step : held_) {
    // Uses the hold known now for every held step, so steps made before the CTS read get its
    // answer too.
    const bool sda = step.dtr && !chips_low_;
    // CTS follows SDA, as the adapter wires it; the other inputs are as last read.
    const tolvik::wire::LineLevels levels{.scl = step.brk,
                                          .sda = sda,
                                          .brk = step.brk,
                                          .dtr = step.dtr,
                                          .cts = sda,
                                          .dsr = (step.status & tolvik::serial::kDsr) != 0,
                                          .ring = (step.status & tolvik::serial::kRing) != 0,
                                          .dcd = (step.status & tolvik::serial::kDcd) != 0};
    // The bus change goes first, so anything it decodes is still counted against this call; the
    // monitor's check for an unseen STOP needs that order.
    monitor_.BusChanged(levels.scl, levels.sda);
    monitor_.CallDone(step.call, levels);
    // Set before the trace call, which reads the time through told_at_.
    told_at_.at = step.at;
    if (trace_) trace_->CallDone(step.call, levels);
  }
  held_.clear();
}

}  // namespace wire
