// The driver of the console program: one bus on one port, held as module state for the life of
// the process, the transactions on it, and the converter's operations in volts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "demo/devices.h"
#include "demo/session.h"
#include "demo/transactions.h"
#include "tolvik/serial/opener.h"
#include "tolvik/serial/port.h"
#include "tolvik/serial/tty_port.h"

namespace i2cdriver1 {

inline constexpr uint8_t ExpanderAddress = demo::kExpanderAddress;
inline constexpr uint8_t ConverterAddress = demo::kConverterAddress;

// Slots numbered 1 to 100, as the programs count them.
class ReadBufferSlots {
 public:
  uint8_t& operator[](int slot) { return data_[static_cast<size_t>(slot - 1)]; }
  demo::ReadSlots slots() { return demo::ReadSlots(data_); }
  void Clear() { data_.fill(0); }

 private:
  std::array<uint8_t, demo::kReadBufferSlots> data_{};
};

// Module state, kept in one place (see Reset). PortHandle always holds a port: one that did
// not open is a NullPort. A port put in it takes the place of the one held, which is let go.
extern demo::HeldPort& PortHandle;
extern ReadBufferSlots& ReadBuffer;
extern std::array<double, 4>& AnalogValues;
// Why the last OpenPort failed, one line for a person; empty when it opened.
extern std::string& OpenFailure;

// The module as a new process has it: no port, nothing read, the real opener and notice.
void Reset();

// Why the open port stopped working, one line for a person; empty while it works, and for a
// port that never opened (OpenFailure says that).
std::string PortLoss();

// The port the module opens when the program names none.
inline constexpr char kDefaultPort[] = "COM1";

// The start-up of the module: opens port (COMn or a /dev/ path) through the opener the
// program hands it.
void Initialize(tolvik::serial::Opener opener = tolvik::serial::OpenTty,
                std::string_view port = kDefaultPort);

// What codes 5 to 7 show when their line is on ("DSR aan", "RLS aan", "DCD aan"). The default
// writes it to standard error and waits for Enter on the controlling terminal, if any.
using Notice = std::function<void(std::string_view message)>;
void SetNotice(Notice notice);
void TerminalNotice(std::string_view message);

// Each byte a device leaves unanswered writes "IC antwoordt niet." to standard output, once
// the operation that sent it has ended. A stop signal caught and noted (textio/stop_signals.h)
// throws textio::Stopped before the next transaction's START: the run ends between two
// transactions, never inside one.
void OpenPort(std::string_view name);
bool LineControl(uint8_t code);
void Pause(int32_t count);
void I2CStart();
void I2CStop();
void MasterAck();
void MasterNack();
void WriteByte(uint8_t value);
uint8_t ReadByte();
void WriteDevice(uint8_t address, uint8_t control, uint8_t data);
uint8_t ReadDevice(uint8_t address, int32_t count);
uint8_t SetBit(uint8_t value, uint8_t bit);
uint8_t ClearBit(uint8_t value, uint8_t bit);

// Voltages span 0 to 4 V over the 8-bit range.
uint8_t OutputCode(double voltage);
double InputVoltage(uint8_t code);

void WriteAnalog(double voltage);
double ReadAnalog(uint8_t channel);
void ReadAllAnalog();
double LeesEnSchrijf(uint8_t channel, double stuurspanning);

}  // namespace i2cdriver1
