// Arbitrary board options and arbitrary line operations, raw or as the master's sequences, on
// the simulated board with its monitor and, sometimes, a waveform trace.
//
// Input, front to back:
//   flags      bit 0: whole transactions only; bit 1: trace; bits 2-4: number of options
//   options    a name byte (0-3 the four known names, anything else: a name given as text),
//              then the value as text (a length byte and that many bytes)
//   operations an operation byte, then its arguments; see Operate
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/apply_board_option.h"
#include "demo/devices.h"
#include "demo/transactions.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/counting_port.h"
#include "tolvik/bus/master.h"
#include "tolvik/serial/port.h"
#include "tolvik/serial/status_hold.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/serial_converter.h"
#include "tolvik/wire/monitor.h"

namespace {

using fuzz::Require;

// Discards the trace but counts its time steps: one "#" per platform call, after the "#0" of
// the header, and the close after the last.
class StepCounter final : public std::streambuf {
 public:
  uint64_t steps() const { return steps_; }
  uint64_t bytes() const { return bytes_; }

 protected:
  int overflow(int c) override {
    if (c != traits_type::eof()) Count(static_cast<char>(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) Count(text[i]);
    return n;
  }

 private:
  void Count(char c) {
    ++bytes_;
    if (c == '#') ++steps_;
  }

  uint64_t steps_ = 0;
  uint64_t bytes_ = 0;
};

using testing_support::CountingPort;

bool SameOptions(const tolvik::sim::BoardOptions& a, const tolvik::sim::BoardOptions& b) {
  for (size_t i = 0; i < a.ain.size(); ++i) {
    if (std::isnan(a.ain[i]) != std::isnan(b.ain[i])) return false;
    if (!std::isnan(a.ain[i]) && a.ain[i] != b.ain[i]) return false;
  }
  return a.expander_present == b.expander_present && a.converter_present == b.converter_present &&
         a.pins_held_low == b.pins_held_low && a.dsr == b.dsr && a.ring == b.ring &&
         a.dcd == b.dcd && a.serial_converter == b.serial_converter &&
         a.serial_call_ns == b.serial_call_ns && a.serial_status_ns == b.serial_status_ns;
}

tolvik::sim::BoardOptions Options(fuzz::Input& in, int count) {
  static constexpr std::array<std::string_view, 7> kNames = {
      "--absent", "--ain", "--pin", "--lines", "--converter", "--call-us", "--status-us"};
  tolvik::sim::BoardOptions options;
  for (int i = 0; i < count; ++i) {
    const uint8_t which = in.Byte();
    const std::string_view name = which < kNames.size() ? kNames[which] : in.Text();
    const std::string_view value = in.Text();
    const tolvik::sim::BoardOptions before = options;
    const std::string error = cli::ApplyBoardOption(name, value, options);
    const bool known = std::find(kNames.begin(), kNames.end(), name) != kNames.end();
    Require(known || !error.empty(), "an unknown option is refused");
    Require(error.empty() || SameOptions(before, options), "a refused option changes nothing");
    for (const double volts : options.ain) {
      Require(volts >= 0.0 && volts <= 4.0, "every input stays within 0 to 4 V");
    }
  }
  // What the runs hold the board to needs a converter that carries the bus; those that cannot
  // (break ignored or refused, CTS always on) are the converters' tests' own.
  const tolvik::sim::SerialConverterKind* kind =
      tolvik::sim::FindSerialConverterKind(options.serial_converter);
  Require(kind != nullptr, "only a converter of the table is taken");
  if (kind->brk != tolvik::sim::BreakHandling::kWorks || kind->cts_always_on) {
    options.serial_converter = "uart";
  }
  return options;
}

// Drives the board and holds it to what must be true whatever was driven.
class Run {
 public:
  Run(const tolvik::sim::BoardOptions& options, bool whole_transactions)
      : options_(options), board_(options), whole_transactions_(whole_transactions) {
    // As the bus waits for a late status once it has measured it.
    const tolvik::sim::SerialConverterKind& kind = board_.serial_converter().kind();
    if (kind.status == tolvik::sim::StatusSource::kLastReport) hold_.SetDelay(kind.status_ns);
    board_.SetTransactionObserver([this](const tolvik::wire::Transaction& transaction) {
      ++observed_;
      Require(transaction == board_.monitor().transactions().back(),
              "the observer sees the transaction just recorded");
    });
  }

  // A trace started again mid-run replaces the one before; that one's stream may go only once
  // the board has let go of it.
  void StartTrace() {
    auto buffer = std::make_unique<StepCounter>();
    auto stream = std::make_unique<std::ostream>(buffer.get());
    board_.StartTrace(*stream);
    Require(buffer->bytes() > 0, "a trace starts with its header");
    trace_ = std::move(stream);
    trace_buffer_ = std::move(buffer);
    trace_start_ = Reached().total();
  }

  void Operate(fuzz::Input& in) {
    const uint8_t op = in.Byte();
    if (whole_transactions_) {
      switch (op % 4) {
        case 0: {
          const uint8_t address = in.Byte();
          const uint8_t control = in.Byte();
          const uint8_t data = in.Byte();
          Write(address, control, data);
          break;
        }
        case 1: {
          const uint8_t address = in.Byte();
          Read(address, in.Int32());
          break;
        }
        case 2:
          master_.LineControl(static_cast<uint8_t>(4 + in.Byte() % 4));
          break;
        default:
          Status();
          break;
      }
    } else {
      switch (op % 17) {
        case 0:
          port_.SetBreak((in.Byte() & 1) != 0);
          break;
        case 1:
          port_.SetDtr((in.Byte() & 1) != 0);
          break;
        case 2:
          Status();
          break;
        case 3:
          master_.LineControl(in.Byte());  // codes beyond 7 included
          break;
        case 4:
          master_.I2CStart();
          break;
        case 5:
          master_.I2CStop();
          break;
        case 6:
          master_.MasterAck();
          break;
        case 7:
          master_.MasterNack();
          break;
        case 8:
          master_.WriteByte(in.Byte());
          break;
        case 9:
          master_.ReadByte();
          break;
        case 10: {
          const uint8_t address = in.Byte();
          const uint8_t control = in.Byte();
          demo::WriteDevice(master_, address, control, in.Byte());
          break;
        }
        case 11: {
          const uint8_t address = in.Byte();
          demo::ReadDevice(master_, address, in.Int32(), slots_);
          break;
        }
        case 12:
          tolvik::bus::Master::Pause(static_cast<int8_t>(in.Byte()));
          break;
        case 13:
          StartTrace();
          break;
        default: {
          // A line code from 0 to 4: the steps every sequence is made of, so the fuzzer finds
          // half-made sequences of its own.
          master_.LineControl(static_cast<uint8_t>(in.Byte() % 5));
          break;
        }
      }
    }
    Check();
  }

 private:
  void Status() {
    const std::optional<uint8_t> word = port_.ModemStatus();
    Require(word.has_value(), "the board's status word is always readable");
    const uint8_t flags =
        tolvik::serial::kCts | tolvik::serial::kDsr | tolvik::serial::kRing | tolvik::serial::kDcd;
    Require((*word & ~flags) == 0, "the status word holds the four input flags only");
    const tolvik::wire::LineLevels lines = board_.levels();
    Require(((*word & tolvik::serial::kCts) != 0) == lines.sda, "CTS reads SDA");
    Require(((*word & tolvik::serial::kDsr) != 0) == options_.dsr, "DSR as the board holds it");
    Require(((*word & tolvik::serial::kRing) != 0) == options_.ring, "ring as the board holds it");
    Require(((*word & tolvik::serial::kDcd) != 0) == options_.dcd, "DCD as the board holds it");
  }

  // A device answers by the address on the wire, whatever the master meant.
  bool Answers(uint8_t wire_address) const {
    const uint8_t address = wire_address >> 1;
    return (address == tolvik::sim::kExpanderAddress && options_.expander_present) ||
           (address == tolvik::sim::kConverterAddress && options_.converter_present);
  }

  const tolvik::wire::Transaction& NextTransaction(size_t before) {
    const std::vector<tolvik::wire::Transaction>& all = board_.monitor().transactions();
    Require(all.size() == before + 1, "one transaction on the wire for each one made");
    Require(all.back().stopped, "every transaction the master makes ends in a STOP");
    Require(board_.monitor().violations().empty(), "the master's sequences keep the protocol");
    return all.back();
  }

  void Write(uint8_t address, uint8_t control, uint8_t data) {
    const size_t before = board_.monitor().transactions().size();
    const int missing_said = demo::WriteDevice(master_, address, control, data);
    const tolvik::wire::Transaction& t = NextTransaction(before);
    const bool converter = address == demo::kConverterAddress;
    Require(t.bytes.size() == (converter ? 3u : 2u), "two bytes written, three for 0x48");
    Require(t.bytes[0] == static_cast<uint8_t>(address * 2), "the write address byte");
    if (converter) Require(t.bytes[1] == control, "the control byte");
    Require(t.bytes.back() == data, "the data byte");
    const bool answered = Answers(t.bytes[0]);
    int missing = 0;
    for (const bool acked : t.acked) {
      Require(acked == answered, "a present device takes every byte, an absent one none");
      missing += acked ? 0 : 1;
    }
    Require(missing_said == missing, "the master says each byte the wire shows unanswered");
    if (answered && (t.bytes[0] >> 1) == tolvik::sim::kExpanderAddress) {
      Require(board_.expander().latch() == data, "the expander latches the byte written");
    }
  }

  void Read(uint8_t address, int32_t count) {
    const size_t before = board_.monitor().transactions().size();
    const demo::Reply reply = demo::ReadDevice(master_, address, count, slots_);
    const uint8_t value = reply.value;
    const tolvik::wire::Transaction& t = NextTransaction(before);
    const size_t dropped_first = address == demo::kConverterAddress ? 1 : 0;
    const size_t kept = count <= 1 ? 1 : static_cast<size_t>(std::min(count, 100));
    const size_t dropped_last = count <= 1 ? 0 : 1;
    Require(t.bytes.size() == 1 + dropped_first + kept + dropped_last, "bytes clocked in a read");
    Require(t.bytes[0] == static_cast<uint8_t>(address * 2 + 1), "the read address byte");
    const bool answered = Answers(t.bytes[0]);
    Require(t.acked[0] == answered, "the address is answered by a device present");
    Require(reply.unanswered == (answered ? 0 : 1), "a read says its address only");
    for (size_t i = 1; i < t.bytes.size(); ++i) {
      Require(t.acked[i] == (i + 1 < t.bytes.size()), "the master answers all but the last");
      if (!answered) Require(t.bytes[i] == 0xFF, "nobody drives SDA: the bus reads high");
      if (answered && (t.bytes[0] >> 1) == tolvik::sim::kExpanderAddress) {
        Require(t.bytes[i] == board_.expander().pins(), "the expander sends its pin levels");
      }
    }
    if (count <= 1) {
      Require(value == t.bytes.back(), "the byte returned is the byte on the wire");
    } else {
      for (size_t k = 0; k < kept; ++k) {
        Require(slots_[k] == t.bytes[1 + dropped_first + k], "each slot holds its byte");
      }
    }
  }

  void Check() {
    const tolvik::wire::Monitor& monitor = board_.monitor();
    Require(monitor.calls() == Reached(), "the monitor counts every call that reaches it, by kind");
    Require(observed_ == monitor.transactions().size(), "every transaction is observed");
    for (; checked_ < monitor.transactions().size(); ++checked_) {
      const tolvik::wire::Transaction& t = monitor.transactions()[checked_];
      Require(t.acked.size() == t.bytes.size(), "every byte kept has its answer");
    }
    const tolvik::wire::LineLevels lines = board_.levels();
    Require(lines.scl == lines.brk, "SCL follows break: nothing holds the clock");
    Require(lines.dtr || !lines.sda, "SDA is low while DTR pulls it low");
    Require(lines.cts == lines.sda, "CTS follows SDA");
    if (trace_) {
      Require(trace_buffer_->steps() == 2 + Reached().total() - trace_start_,
              "the trace has one time step per call, and the close");
    }
  }

  // The calls made that reach the board: all of them, but a break its converter refuses.
  tolvik::wire::CallCounts Reached() const {
    tolvik::wire::CallCounts counts = port_.counts();
    if (board_.serial_converter().kind().brk == tolvik::sim::BreakHandling::kRefused) {
      counts.break_on = 0;
      counts.break_off = 0;
    }
    return counts;
  }

  // The trace outlives the board, which writes to it.
  std::unique_ptr<StepCounter> trace_buffer_;
  std::unique_ptr<std::ostream> trace_;
  uint64_t trace_start_ = 0;
  tolvik::sim::BoardOptions options_;
  tolvik::sim::Board board_;
  bool whole_transactions_;
  CountingPort port_{board_.adapter()};
  tolvik::serial::StatusHold hold_{port_};
  tolvik::bus::Master master_{hold_};
  std::array<uint8_t, demo::kReadBufferSlots> slots_{};
  size_t observed_ = 0;
  size_t checked_ = 0;  // transactions already held to the checks
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.Byte();
  const tolvik::sim::BoardOptions options = Options(in, (flags >> 2) & 7);
  Run run(options, (flags & 1) != 0);
  if ((flags & 2) != 0) run.StartTrace();
  // Enough for any sequence worth finding, few enough to keep each input quick.
  for (int step = 0; step < 2000 && !in.empty(); ++step) run.Operate(in);
  return 0;
}
