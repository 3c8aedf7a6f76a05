// What a change of the resolved bus means to anything that listens on it. The slave engines
// and the monitor read the wire the same way; only what they do about it differs.
#pragma once

namespace tolvik::wire {

enum class BusEvent {
  kNone,   // nothing that matters: SDA moved while SCL was low, or nothing moved
  kStart,  // SDA fell while SCL stayed high
  kStop,   // SDA rose while SCL stayed high
  kRise,   // SCL rose: the bit on SDA is valid
  kFall,   // SCL fell: SDA may change for the next bit
};

class BusWatch {
 public:
  // The bus after a change; the watch starts out seeing an idle bus.
  BusEvent Next(bool scl, bool sda) {
    const bool was_scl = scl_;
    const bool was_sda = sda_;
    scl_ = scl;
    sda_ = sda;
    // SDA moving under a high clock is always a bus condition, whatever else is going on:
    // that is how a master breaks off a byte and how a repeated START works.
    if (scl && was_scl && sda != was_sda) return sda ? BusEvent::kStop : BusEvent::kStart;
    if (scl == was_scl) return BusEvent::kNone;
    return scl ? BusEvent::kRise : BusEvent::kFall;
  }

  bool sda() const { return sda_; }

 private:
  bool scl_ = true;
  bool sda_ = true;
};

}  // namespace tolvik::wire
