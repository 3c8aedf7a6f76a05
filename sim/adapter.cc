#include "tolvik/sim/adapter.h"

namespace tolvik::sim {

void Adapter::SetBreak(bool on) {
  if (!break_ignored_) brk_ = on;
  Settle();
  Done(on ? wire::Call::kBreakOn : wire::Call::kBreakOff);
}

void Adapter::SetDtr(bool on) {
  dtr_ = on;
  Settle();
  Done(on ? wire::Call::kDtrOn : wire::Call::kDtrOff);
}

std::optional<uint8_t> Adapter::ModemStatus() {
  const uint8_t status = word();
  Done(wire::Call::kModemStatus);
  return status;
}

uint8_t Adapter::word() const {
  uint8_t word = 0;
  if (cts()) word |= tolvik::serial::kCts;
  if (dsr_) word |= tolvik::serial::kDsr;
  if (ring_) word |= tolvik::serial::kRing;
  if (dcd_) word |= tolvik::serial::kDcd;
  return word;
}

void Adapter::Attach(SlaveEngine& engine) {
  engines_.push_back(&engine);
  Settle();
}

void Adapter::Attach(BusPart& part) {
  parts_.push_back(&part);
  Settle();
}

bool Adapter::cts() const {
  switch (cts_wire_) {
    case CtsWire::kAlwaysOff:
      return false;
    case CtsWire::kAlwaysOn:
      return true;
    case CtsWire::kSda:
      break;
  }
  return sda_;
}

void Adapter::SetModemInputs(bool dsr, bool ring, bool dcd) {
  dsr_ = dsr;
  ring_ = ring;
  dcd_ = dcd;
}

void Adapter::IgnoreBreak() {
  break_ignored_ = true;
  brk_ = false;
  Settle();
}

wire::LineLevels Adapter::levels() const {
  return wire::LineLevels{.scl = scl_,
                          .sda = sda_,
                          .brk = brk_,
                          .dtr = dtr_,
                          .cts = cts(),
                          .dsr = dsr_,
                          .ring = ring_,
                          .dcd = dcd_};
}

// A slave answers a change by changing its own drive, which is a change again. Slaves move
// only on clock edges while SCL is low, so this ends after a round or two; the bound keeps a
// faulty device from hanging the caller.
void Adapter::Settle() {
  for (int round = 0; round < 16; ++round) {
    bool sda = dtr_;
    for (const SlaveEngine* engine : engines_) sda = sda && engine->sda();
    for (const BusPart* part : parts_) sda = sda && part->sda();
    if (brk_ == scl_ && sda == sda_) return;
    scl_ = brk_;
    sda_ = sda;
    for (SlaveEngine* engine : engines_) engine->Lines(scl_, sda_);
    for (BusPart* part : parts_) part->Lines(scl_, sda_);
    if (probe_ != nullptr) probe_->BusChanged(scl_, sda_);
  }
}

void Adapter::Done(wire::Call call) {
  if (probe_ != nullptr) probe_->CallDone(call, levels());
}

}  // namespace tolvik::sim
