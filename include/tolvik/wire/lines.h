// The lines as they are after each platform call, and what watches them: the words the board,
// the monitor, the trace writer and a program's view of its own port all speak.
#pragma once

namespace tolvik::wire {

// One platform call, by kind.
enum class Call { kBreakOn, kBreakOff, kDtrOn, kDtrOff, kModemStatus };

// Every line after a call has settled.
struct LineLevels {
  bool scl = true;  // the bus
  bool sda = true;
  bool brk = true;  // what the port drives
  bool dtr = true;
  bool cts = true;  // what the port senses
  bool dsr = false;
  bool ring = false;
  bool dcd = false;
};

// Watches the lines without taking part: the board's monitor and trace, and the same on the
// program's own view of a real port.
class Probe {
 public:
  virtual ~Probe() = default;
  // Each change of the resolved bus, in order, including the slaves' own.
  virtual void BusChanged(bool /*scl*/, bool /*sda*/) {}
  // After each platform call, once the bus has settled.
  virtual void CallDone(Call /*call*/, const LineLevels& /*lines*/) {}
};

}  // namespace tolvik::wire
