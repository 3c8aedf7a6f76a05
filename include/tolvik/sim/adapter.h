// The passive adapter between the port and the bus, as a tolvik::serial::Port: break is SCL, DTR is
// the master's hold on SDA, CTS reads SDA back.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tolvik/serial/port.h"
#include "tolvik/sim/slave.h"
#include "tolvik/wire/lines.h"

namespace tolvik::sim {

// Something on the bus beside the devices' slave engines that can pull SDA low, such as a
// faulty part. It sees every change of the resolved bus, as the engines do.
class BusPart {
 public:
  virtual ~BusPart() = default;
  virtual void Lines(bool scl, bool sda) = 0;
  // False pulls SDA low.
  virtual bool sda() const = 0;
};

// What the port's CTS input senses: SDA, as the adapter is wired, or the one level a broken
// wire leaves it at.
enum class CtsWire { kSda, kAlwaysOff, kAlwaysOn };

class Adapter final : public tolvik::serial::Port {
 public:
  // The port comes up with the bus released: break and DTR set, both lines high.
  Adapter() = default;
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  void SetBreak(bool on) override;
  void SetDtr(bool on) override;
  // CTS while SDA is high, with DSR, ring and DCD as the board holds them; always readable.
  std::optional<uint8_t> ModemStatus() override;

  // The engine must outlive the adapter, or at least its last call.
  void Attach(SlaveEngine& engine);
  // The same for any other part.
  void Attach(BusPart& part);
  void SetCtsWire(CtsWire wire) { cts_wire_ = wire; }
  // At most one; nullptr removes it.
  void SetProbe(wire::Probe* probe) { probe_ = probe; }
  void SetModemInputs(bool dsr, bool ring, bool dcd);
  // A converter that takes break without doing it: TxD stays at mark, so SCL is low from now on
  // and break calls change nothing.
  void IgnoreBreak();

  wire::LineLevels levels() const;
  // The status word as ModemStatus gives it, read without a call.
  uint8_t word() const;

 private:
  void Settle();
  void Done(wire::Call call);
  bool cts() const;

  std::vector<SlaveEngine*> engines_;
  std::vector<BusPart*> parts_;
  CtsWire cts_wire_ = CtsWire::kSda;
  wire::Probe* probe_ = nullptr;
  bool break_ignored_ = false;
  bool brk_ = true;
  bool dtr_ = true;
  bool scl_ = true;
  bool sda_ = true;
  bool dsr_ = false;
  bool ring_ = false;
  bool dcd_ = false;
};

}  // namespace tolvik::sim
