#include "driver/i2cdriver1.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string>

#include "driver/text_out.h"

namespace i2cdriver1 {

std::unique_ptr<serial::Port> PortHandle = std::make_unique<serial::NullPort>();
ReadBufferSlots ReadBuffer;
std::array<double, 4> AnalogValues{};
std::string OpenFailure;

namespace {

serial::Opener opener = serial::OpenTty;
Notice notice = TerminalNotice;
std::string port_name;
std::string port_device;

class ConsoleReports final : public bus::Reports {
 public:
  // Only DSR, RLSD and DCD have a notice; the SDA test has nothing to say.
  ConsoleReports() : bus::Reports(0xE0) {}
  void LineTested(uint8_t code, bool result) override {
    if (!result) return;
    if (code == 5) notice("DSR aan");
    if (code == 6) notice("RLS aan");
    if (code == 7) notice("DCD aan");
  }
  void NoAcknowledge() override { textio::Out().Line("IC antwoordt niet."); }
};

bus::Master Bus() {
  static ConsoleReports reports;
  return bus::Master(*PortHandle, reports);
}

uint8_t Channel(uint8_t channel) { return channel > 3 ? 3 : channel; }

}  // namespace

void Initialize(serial::Opener program_opener) {
  opener = std::move(program_opener);
  OpenPort("COM1");
}

void SetNotice(Notice program_notice) { notice = std::move(program_notice); }

void TerminalNotice(std::string_view message) {
  const std::string line = std::string(message) + "\n";
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // Nothing to do: the notice is a courtesy, and standard output carries the run.
  }
  // The terminal, not standard input: with standard input redirected, the demonstration's own
  // lines stay its own. With none, a person cannot answer, so there is nothing to wait for.
  const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return;
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(tty, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n' || c == '\r') break;
  }
  ::close(tty);
}

void OpenPort(std::string_view name) {
  serial::OpenResult result = opener(name);
  OpenFailure = result.ok() ? "" : serial::DescribeFailure(name, result);
  port_name = name;
  port_device = result.device;
  PortHandle = std::move(result.port);
  if (!PortHandle) PortHandle = std::make_unique<serial::NullPort>();
  LineControl(3);
}

std::string PortLoss() {
  const int error = PortHandle->failure();
  if (!OpenFailure.empty() || error == 0) return "";
  return serial::DescribeLoss(port_name, port_device, error);
}

bool LineControl(uint8_t code) { return Bus().LineControl(code); }
void Pause(int32_t count) { bus::Master::Pause(count); }
void I2CStart() { Bus().I2CStart(); }
void I2CStop() { Bus().I2CStop(); }
void MasterAck() { Bus().MasterAck(); }
void MasterNack() { Bus().MasterNack(); }
void WriteByte(uint8_t value) { Bus().WriteByte(value); }
uint8_t ReadByte() { return Bus().ReadByte(); }

void WriteDevice(uint8_t address, uint8_t control, uint8_t data) {
  Bus().WriteDevice(address, control, data);
}

uint8_t ReadDevice(uint8_t address, int32_t count) {
  return Bus().ReadDevice(address, count, ReadBuffer.slots());
}

uint8_t SetBit(uint8_t value, uint8_t bit) { return bus::SetBit(value, bit); }
uint8_t ClearBit(uint8_t value, uint8_t bit) { return bus::ClearBit(value, bit); }

uint8_t OutputCode(double voltage) {
  // Not a number would make the truncation undefined; it means no voltage at all.
  if (std::isnan(voltage)) return 0;
  if (voltage > 4) voltage = 4;
  if (voltage < 0) voltage = 0;
  return static_cast<uint8_t>(voltage * 255 * 0.25);
}

double InputVoltage(uint8_t code) { return code * 4.0 / 255.0; }

void WriteAnalog(double voltage) { WriteDevice(ConverterAddress, 0x40, OutputCode(voltage)); }

double ReadAnalog(uint8_t channel) {
  WriteDevice(ConverterAddress, Channel(channel), 0xFF);
  return InputVoltage(ReadDevice(ConverterAddress, 1));
}

void ReadAllAnalog() {
  WriteDevice(ConverterAddress, 0x04, 0x00);
  I2CStart();
  WriteByte(ConverterAddress * 2 + 1);
  ReadByte();  // the previous conversion
  MasterAck();
  for (size_t i = 0; i < AnalogValues.size(); ++i) {
    AnalogValues[i] = InputVoltage(ReadByte());
    if (i < 3) {
      MasterAck();
    } else {
      MasterNack();
    }
    Pause(1);
  }
  I2CStop();
}

double LeesEnSchrijf(uint8_t channel, double stuurspanning) {
  const uint8_t code = OutputCode(stuurspanning);
  WriteDevice(ConverterAddress, static_cast<uint8_t>(0x40 + Channel(channel)), code);
  I2CStart();
  WriteByte(ConverterAddress * 2 + 1);
  ReadByte();  // the previous conversion
  MasterAck();
  const uint8_t value = ReadByte();
  MasterNack();
  I2CStop();
  return InputVoltage(value);
}

}  // namespace i2cdriver1
