#include "tolvik/sim/serial_converter.h"

#include <cerrno>

#include "tolvik/sim/adapter.h"

namespace tolvik::sim {

namespace {

constexpr int64_t kMicros = 1000;

}  // namespace

std::span<const SerialConverterKind> SerialConverterKinds() {
  // The times are a call's cost as the drivers make it: a full-speed USB control request is
  // taken as 500 us (a round trip through the host controller's 1 ms frames); the report
  // intervals are the interrupt endpoints' bInterval. Break calls cost two requests where
  // tty_ioctl waits for the transmitter first (tty_wait_until_sent, ending in the driver's
  // tx_empty) or the driver reads a register before it writes it.
  static const SerialConverterKind kinds[] = {
      // 8250_port.c: serial8250_do_get_mctrl reads the modem status register at the call;
      // serial8250_set_mctrl writes MCR, serial8250_break_ctl sets UART_LCR_SBC. Each call is
      // the system call and an I/O port access.
      {"uart", "serial8250", "a motherboard's or a PCI card's 16550 UART (ttyS)", 3 * kMicros,
       3 * kMicros, 3 * kMicros, StatusSource::kAtTheCall, 0, BreakHandling::kWorks},
      // ftdi_sio.c: ftdi_tiocmget asks the chip (ftdi_get_modem_status, one request) at the
      // call; ftdi_break_ctl sends FTDI_SIO_SET_DATA with the break bit, after ftdi_tx_empty.
      {"ftdi", "ftdi_sio", "an FTDI FT232 or like converter (ttyUSB)", 500 * kMicros,
       1000 * kMicros, 500 * kMicros, StatusSource::kAtTheCall, 0, BreakHandling::kWorks},
      // cp210x.c: cp210x_tiocmget reads CP210X_GET_MDMSTS at the call; cp210x_break_ctl sends
      // CP210X_SET_BREAK, after cp210x_tx_empty.
      {"cp210x", "cp210x", "a Silicon Labs CP210x converter (ttyUSB)", 500 * kMicros,
       1000 * kMicros, 500 * kMicros, StatusSource::kAtTheCall, 0, BreakHandling::kWorks},
      // ch341.c: ch341_tiocmget returns priv->msr, which ch341_update_status sets from the
      // interrupt endpoint (ch341_read_int_callback, bInterval 1 ms); ch341_break_ctl reads
      // and writes CH341_REG_BREAK, two requests.
      {"ch341", "ch341-uart", "a WCH CH340 or CH341 converter (ttyUSB)", 500 * kMicros,
       1000 * kMicros, 1 * kMicros, StatusSource::kLastReport, 1000 * kMicros,
       BreakHandling::kWorks},
      // pl2303.c: pl2303_tiocmget returns priv->line_status, which pl2303_update_line_status
      // sets from the interrupt endpoint (bInterval 1 ms); pl2303_set_break is one request.
      {"pl2303", "pl2303", "a Prolific PL2303 converter (ttyUSB)", 500 * kMicros, 500 * kMicros,
       1 * kMicros, StatusSource::kLastReport, 1000 * kMicros, BreakHandling::kWorks},
      // cdc-acm.c: acm_tty_tiocmget always sets TIOCM_CTS, as the class's SERIAL_STATE
      // notification carries DCD, DSR and ring but no CTS; those three are acm->ctrlin, a copy
      // of the last notification (polled at the device's bInterval, 16 ms when it gives 0).
      // acm_tty_break_ctl sends SEND_BREAK to a device with USB_CDC_CAP_BRK.
      {"acm", "cdc_acm", "a USB CDC ACM device (ttyACM): its CTS always reads on",
       500 * kMicros, 500 * kMicros, 1 * kMicros, StatusSource::kLastReport, 16000 * kMicros,
       BreakHandling::kWorks, 0, true},
      // A CP2105's second (SCI) port has no break: before Linux 6.5 the USB serial core's
      // serial_break returned 0 whatever the driver said, so TIOCSBRK succeeds and TxD stays
      // at mark.
      {"no-break", "cp210x", "a converter that takes break and leaves TxD as it is",
       500 * kMicros, 500 * kMicros, 500 * kMicros, StatusSource::kAtTheCall, 0,
       BreakHandling::kIgnored},
      // The same port from Linux 6.5 on: serial_break hands on cp210x_break_ctl's ENOTTY.
      {"refuses-break", "cp210x", "a converter whose driver refuses break (ENOTTY)",
       500 * kMicros, 500 * kMicros, 500 * kMicros, StatusSource::kAtTheCall, 0,
       BreakHandling::kRefused, ENOTTY},
  };
  return kinds;
}

const SerialConverterKind* FindSerialConverterKind(std::string_view name) {
  for (const SerialConverterKind& kind : SerialConverterKinds()) {
    if (name == kind.name) return &kind;
  }
  return nullptr;
}

std::string SerialConverterKindNames() {
  const std::span<const SerialConverterKind> kinds = SerialConverterKinds();
  std::string names;
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) names += i + 1 == kinds.size() ? " or " : ", ";
    names += kinds[i].name;
  }
  return names;
}

SerialConverterKind WithFigures(SerialConverterKind kind, std::optional<int64_t> call_ns,
                                std::optional<int64_t> status_ns) {
  if (call_ns) {
    kind.dtr_ns = *call_ns;
    kind.break_ns = *call_ns;
    // A copy is read without asking the converter; a status read at the call asks it.
    if (kind.status == StatusSource::kAtTheCall) kind.read_ns = *call_ns;
  }
  if (status_ns) {
    if (*status_ns > 0 && kind.status == StatusSource::kAtTheCall) {
      kind.status = StatusSource::kLastReport;
      // A copy costs the system call alone.
      kind.read_ns = FindSerialConverterKind("uart")->read_ns;
    } else if (*status_ns == 0 && kind.status == StatusSource::kLastReport) {
      kind.status = StatusSource::kAtTheCall;
      kind.read_ns = kind.dtr_ns;
    }
    kind.status_ns = *status_ns;
  }
  return kind;
}

SerialConverter::SerialConverter(Adapter& adapter, const SerialConverterKind& kind)
    : adapter_(adapter), kind_(kind) {
  // Before any chip is on the bus: SCL has never been high for them.
  if (kind_.brk == BreakHandling::kIgnored) adapter_.IgnoreBreak();
}

void SerialConverter::Begin() { words_.assign(1, {clock_->Now(), Word()}); }

void SerialConverter::SetBreak(bool on) {
  if (kind_.brk == BreakHandling::kRefused) {
    // The driver says no before anything reaches the converter.
    if (failure_ == 0) failure_ = kind_.refused_errno;
    return;
  }
  Take(kind_.break_ns);
  adapter_.SetBreak(on);
  Changed();
}

void SerialConverter::SetDtr(bool on) {
  Take(kind_.dtr_ns);
  adapter_.SetDtr(on);
  Changed();
}

std::optional<uint8_t> SerialConverter::ModemStatus() {
  const int64_t asked = clock_->Now();
  Take(kind_.read_ns);
  adapter_.ModemStatus();  // the call reaches the board as every other does
  if (kind_.status == StatusSource::kAtTheCall) return Word();
  // The newest word that had been there status_ns when the read was asked for.
  uint8_t shown = words_.front().second;
  for (const auto& [since, word] : words_) {
    if (since > asked - kind_.status_ns) break;
    shown = word;
  }
  return shown;
}

void SerialConverter::KeepRealTime(tolvik::serial::Clock& clock) {
  clock_ = &clock;
  Begin();
}

int SerialConverter::failure() const {
  return failure_ != 0 ? failure_ : adapter_.failure();
}

void SerialConverter::SetCallTime(int64_t nanos, tolvik::serial::Clock& clock) {
  kind_.dtr_ns = nanos;
  kind_.break_ns = nanos;
  kind_.read_ns = nanos;
  clock_ = &clock;
  Begin();
}

void SerialConverter::Take(int64_t nanos) {
  if (nanos > 0) clock_->WaitUntil(clock_->Now() + nanos);
}

uint8_t SerialConverter::Word() const {
  return static_cast<uint8_t>(adapter_.word() | (kind_.cts_always_on ? tolvik::serial::kCts : 0));
}

void SerialConverter::Changed() {
  if (kind_.status != StatusSource::kLastReport) return;
  const int64_t now = clock_->Now();
  const uint8_t word = Word();
  if (word != words_.back().second) words_.emplace_back(now, word);
  // A word that a newer one has replaced for as long as a report takes can never be shown again.
  while (words_.size() > 1 && words_[1].first <= now - kind_.status_ns) words_.pop_front();
}

}  // namespace tolvik::sim
