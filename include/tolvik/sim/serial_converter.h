// The port between a program and the board's adapter as a converter makes it: how long each
// call takes, how late the status word shows a change of the lines, and what break does. One
// row per kind of converter, each as its Linux driver handles the calls.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tolvik/serial/clock.h"
#include "tolvik/serial/port.h"

namespace tolvik::sim {

class Adapter;

// Where TIOCMGET's answer comes from.
enum class StatusSource {
  kAtTheCall,   // read from the lines at the call: a UART's register, a USB request
  kLastReport,  // the copy of what the converter last reported on its interrupt endpoint
};

// What the driver does with TIOCSBRK and TIOCCBRK.
enum class BreakHandling {
  kWorks,    // TxD held at space while break is set: SCL high
  kIgnored,  // the call succeeds and TxD stays at mark: SCL never rises
  kRefused,  // the call fails with refused_errno
};

struct SerialConverterKind {
  const char* name;    // as --converter spells it: "ch341"
  const char* driver;  // Linux's driver, as sysfs names it
  const char* what;    // one line for a person
  int64_t dtr_ns;      // TIOCMBIS, TIOCMBIC
  int64_t break_ns;    // TIOCSBRK, TIOCCBRK
  int64_t read_ns;     // TIOCMGET
  StatusSource status;
  // From a change of the lines until the status shows it; 0 when read at the call.
  int64_t status_ns;
  BreakHandling brk;
  int refused_errno = 0;  // for kRefused
  // The driver reports CTS on whatever the line does.
  bool cts_always_on = false;
};

std::span<const SerialConverterKind> SerialConverterKinds();
// nullptr for a name no row has.
const SerialConverterKind* FindSerialConverterKind(std::string_view name);
// The kinds' names, for a refusal and a help text: "uart, ftdi, ... or no-break".
std::string SerialConverterKindNames();

// A row with a person's own figures put over it: the time of every line call (and of a status
// read made at the call), and a status delay (more than 0: the status is a late copy; 0: read
// at the call).
SerialConverterKind WithFigures(SerialConverterKind kind, std::optional<int64_t> call_ns,
                                std::optional<int64_t> status_ns);

// The converter in front of the adapter. Every call a program makes reaches the adapter (and so
// the board's monitor and trace) but a refused break, after the call's own time; the status word
// it returns is the adapter's as it stood status_ns before the read, for a kind that copies it.
//
// Its time: on steps, a clock of its own that only its calls and the waits on it move (the
// same run gives the same waits, for the goldens); in real time, a clock it is given, on which
// each call takes its time for real.
class SerialConverter final : public tolvik::serial::Port {
 public:
  SerialConverter(Adapter& adapter, const SerialConverterKind& kind);
  SerialConverter(const SerialConverter&) = delete;
  SerialConverter& operator=(const SerialConverter&) = delete;

  void SetBreak(bool on) override;
  void SetDtr(bool on) override;
  std::optional<uint8_t> ModemStatus() override;
  int failure() const override;
  bool status_fresh() const override { return kind_.status == StatusSource::kAtTheCall; }
  tolvik::serial::Clock& clock() override { return *clock_; }

  // The lines as they stand now are what every report so far has shown: called by the board
  // once it has put its chips on the bus.
  void Begin();

  const SerialConverterKind& kind() const { return kind_; }
  // Every call takes nanos from now on, waited out on clock, which must outlive the calls.
  void SetCallTime(int64_t nanos, tolvik::serial::Clock& clock);
  // The kind's own times from now on, on clock.
  void KeepRealTime(tolvik::serial::Clock& clock);

 private:
  // On steps: time that passes only as the calls take it and as a program waits.
  class StepClock final : public tolvik::serial::Clock {
   public:
    int64_t Now() override { return now_; }
    void WaitUntil(int64_t deadline) override {
      if (deadline > now_) now_ = deadline;
    }

   private:
    int64_t now_ = 0;
  };

  void Take(int64_t nanos);
  // The status the adapter holds now, as this kind reports it, read without a call.
  uint8_t Word() const;
  void Changed();

  Adapter& adapter_;
  SerialConverterKind kind_;
  StepClock steps_;
  tolvik::serial::Clock* clock_ = &steps_;
  int failure_ = 0;
  // For a kind that copies its status: each word the lines took, from when, the oldest first;
  // the first is the one that holds as far back as a report can reach.
  std::deque<std::pair<int64_t, uint8_t>> words_;
};

}  // namespace tolvik::sim
