#include "driver/i2cdriver1.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string>

#include "demo/texts.h"
#include "textio/stop_signals.h"
#include "textio/text_out.h"

namespace i2cdriver1 {

namespace {

struct State {
  demo::Session session{tolvik::serial::OpenTty};
  ReadBufferSlots read_buffer;
  std::array<double, 4> analog_values{};
  std::string open_failure;
  Notice notice = TerminalNotice;
};

State state;

tolvik::bus::Master Bus() { return state.session.master(); }

// After the operation, not from inside it: nothing else writes between the bytes of one
// transaction, so the lines land where the bytes were sent.
void SayUnanswered(int count) {
  for (int i = 0; i < count; ++i) textio::Out().Line(demo::kIcAntwoordtNiet);
}

uint8_t Channel(uint8_t channel) { return channel > 3 ? 3 : channel; }

// Before each START: a stop asked for ends the run here, with every transaction that began
// whole and what it has to say printed, and no chip in the middle of anything. A program that
// never catches the stop signals is never stopped here.
void BeforeTransaction() { textio::StopIfSignalled(); }

}  // namespace

demo::HeldPort& PortHandle = state.session.port();
ReadBufferSlots& ReadBuffer = state.read_buffer;
std::array<double, 4>& AnalogValues = state.analog_values;
std::string& OpenFailure = state.open_failure;

void Reset() { state = State{}; }

void Initialize(tolvik::serial::Opener program_opener, std::string_view port) {
  state.session = demo::Session(std::move(program_opener));
  OpenPort(port);
}

void SetNotice(Notice program_notice) { state.notice = std::move(program_notice); }

void TerminalNotice(std::string_view message) {
  // A courtesy: standard output carries the run, so a notice that cannot be written is let go.
  textio::WriteStandardError(std::string(message) + "\n");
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
  state.session.Open(name);
  OpenFailure = state.session.Failure();
  state.session.Idle();
}

std::string PortLoss() { return state.session.Loss(); }

bool LineControl(uint8_t code) {
  const bool result = Bus().LineControl(code);
  // Only DSR, RLSD and DCD have a notice; the SDA test has nothing to say.
  if (result && code == tolvik::bus::kTestDsr) state.notice(demo::kDsrAan);
  if (result && code == tolvik::bus::kTestRlsd) state.notice(demo::kRlsAan);
  if (result && code == tolvik::bus::kTestDcd) state.notice(demo::kDcdAan);
  return result;
}

void Pause(int32_t count) { tolvik::bus::Master::Pause(count); }
void I2CStart() {
  BeforeTransaction();
  Bus().I2CStart();
}
void I2CStop() { Bus().I2CStop(); }
void MasterAck() { Bus().MasterAck(); }
void MasterNack() { Bus().MasterNack(); }
void WriteByte(uint8_t value) { SayUnanswered(Bus().WriteByte(value) ? 0 : 1); }
uint8_t ReadByte() { return Bus().ReadByte(); }

void WriteDevice(uint8_t address, uint8_t control, uint8_t data) {
  BeforeTransaction();
  tolvik::bus::Master bus = Bus();
  SayUnanswered(demo::WriteDevice(bus, address, control, data));
}

uint8_t ReadDevice(uint8_t address, int32_t count) {
  BeforeTransaction();
  tolvik::bus::Master bus = Bus();
  const demo::Reply reply = demo::ReadDevice(bus, address, count, ReadBuffer.slots());
  SayUnanswered(reply.unanswered);
  return reply.value;
}

uint8_t SetBit(uint8_t value, uint8_t bit) { return demo::SetBit(value, bit); }
uint8_t ClearBit(uint8_t value, uint8_t bit) { return demo::ClearBit(value, bit); }

uint8_t OutputCode(double voltage) {
  // Not a number would make the truncation undefined; it means no voltage at all.
  if (std::isnan(voltage)) return 0;
  if (voltage > 4) voltage = 4;
  if (voltage < 0) voltage = 0;
  return static_cast<uint8_t>(voltage * 255 * 0.25);
}

double InputVoltage(uint8_t code) { return code * 4.0 / 255.0; }

void WriteAnalog(double voltage) {
  WriteDevice(ConverterAddress, demo::kConverterOutputEnable, OutputCode(voltage));
}

double ReadAnalog(uint8_t channel) {
  WriteDevice(ConverterAddress, Channel(channel), 0xFF);
  return InputVoltage(ReadDevice(ConverterAddress, 1));
}

void ReadAllAnalog() {
  WriteDevice(ConverterAddress, demo::kConverterAutoIncrement, 0x00);
  BeforeTransaction();
  tolvik::bus::Master bus = Bus();
  SayUnanswered(demo::BeginRead(bus, ConverterAddress) ? 0 : 1);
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
  WriteDevice(ConverterAddress,
              static_cast<uint8_t>(demo::kConverterOutputEnable + Channel(channel)), code);
  BeforeTransaction();
  tolvik::bus::Master bus = Bus();
  SayUnanswered(demo::BeginRead(bus, ConverterAddress) ? 0 : 1);
  const uint8_t value = ReadByte();
  MasterNack();
  I2CStop();
  return InputVoltage(value);
}

}  // namespace i2cdriver1
