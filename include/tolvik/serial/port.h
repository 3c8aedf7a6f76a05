// The three lines of an RS-232 port that carry the bus, and nothing else of it.
#pragma once

#include <cstdint>
#include <optional>

#include "tolvik/serial/clock.h"

namespace tolvik::serial {

// Flags of the modem status word, the values the programs compare against.
inline constexpr uint8_t kCts = 0x10;
inline constexpr uint8_t kDsr = 0x20;
inline constexpr uint8_t kRing = 0x40;
inline constexpr uint8_t kDcd = 0x80;  // receive-line-signal-detect

class Port {
 public:
  virtual ~Port() = default;

  // Break set is SCL high on the adapter.
  virtual void SetBreak(bool on) = 0;
  // DTR set releases SDA (high); cleared pulls it low.
  virtual void SetDtr(bool on) = 0;
  // Only the four input flags above; nullopt when the word could not be read.
  virtual std::optional<uint8_t> ModemStatus() = 0;

  // The system error of the first line call that failed, 0 while every call has worked. A
  // port that stops answering (a USB converter pulled out, say) fails every call from then
  // on, and the bus would read as if no device answered.
  virtual int failure() const { return 0; }

  // Whether the status word is read from the lines at each call (a UART's register, a
  // converter asked over USB at the call), so that it shows every change made before it. False
  // where it may be a copy of what a converter last reported on its own, which comes late:
  // then a status read that follows a line change must wait for it (serial/status_hold.h).
  virtual bool status_fresh() const { return true; }
  // The clock the port's calls take their time on, and so the one to wait on for its status:
  // the monotonic clock for a real port, the board's own for a simulated converter.
  virtual Clock& clock() { return SystemClock(); }
};

// What a port that failed to open becomes: nothing changes, nothing can be read.
class NullPort final : public Port {
 public:
  void SetBreak(bool) override {}
  void SetDtr(bool) override {}
  std::optional<uint8_t> ModemStatus() override { return std::nullopt; }
};

// Lends a port that someone else owns, for openers that hand out a port that outlives the
// opener's caller (the simulated board's adapter, say).
class BorrowedPort final : public Port {
 public:
  explicit BorrowedPort(Port& port) : port_(port) {}
  void SetBreak(bool on) override { port_.SetBreak(on); }
  void SetDtr(bool on) override { port_.SetDtr(on); }
  std::optional<uint8_t> ModemStatus() override { return port_.ModemStatus(); }
  int failure() const override { return port_.failure(); }
  bool status_fresh() const override { return port_.status_fresh(); }
  Clock& clock() override { return port_.clock(); }

 private:
  Port& port_;
};

}  // namespace tolvik::serial
