#include "i2cclass/i2cWIN32.h"

#include <string>
#include <utility>

namespace i2cWIN32 {

TI2C::TI2C(serial::Opener opener, MessageBox box)
    : opener_(std::move(opener)), box_(std::move(box)) {}

void TI2C::StatusReports::LineTested(uint8_t code, bool result) {
  static constexpr const char* kLineOn[] = {kCtsAan, kDsrAan, kRlsAan, kDcdAan};
  owner_.Status = result ? kLineOn[code - 4] : nullptr;
}

void TI2C::StatusReports::UnknownCode(uint8_t /*code*/) { owner_.Status = nullptr; }

void TI2C::StatusReports::NoAcknowledge() {
  ++unanswered;
  owner_.Status = kIcAntwoordtNiet;
}

bool TI2C::LineControl(uint8_t code) { return Bus().LineControl(code); }

void TI2C::OpenPort(std::string_view name) {
  Status = nullptr;
  Connected = false;
  // Our own earlier port goes first: held, it would lock us out of the very port we want.
  PortHandle = std::make_unique<serial::NullPort>();

  std::string opened(name);
  serial::OpenResult result;
  if (!name.empty() && name != "COM0") {
    result = opener_(name);
  } else {
    for (int n = 1; n <= 4; ++n) {
      opened = "COM" + std::to_string(n);
      result = opener_(opened);
      if (result.ok()) break;
    }
  }
  PortHandle = std::move(result.port);
  port_name_ = opened;
  port_device_ = result.device;

  if (!result.ok()) {
    Status = kGeenVrijeCompoort;
    box_(kFoutmelding, kGeenVrijeCompoort);
  } else {
    box_(kKlaar, opened);
    Connected = true;
  }
  LineControl(3);
}

void TI2C::I2CStart() { Bus().I2CStart(); }

void TI2C::I2CStop() { Bus().I2CStop(); }

void TI2C::Pause(int32_t count) { bus::Master::Pause(count); }

void TI2C::WriteByte(uint8_t value) {
  Status = nullptr;
  Bus().WriteByte(value);
}

void TI2C::WriteDevice(uint8_t address, uint8_t control, uint8_t data) {
  reports_.unanswered = 0;
  Bus().WriteDevice(address, control, data);
  // A data byte that was taken says nothing about the address byte before it.
  Status = reports_.unanswered > 0 ? kIcAntwoordtNiet : nullptr;
}

bool TI2C::CheckPort() {
  const int error = PortHandle->failure();
  if (!Connected || error == 0) return true;
  Connected = false;
  PortHandle = std::make_unique<serial::NullPort>();
  box_(kFoutmelding, serial::DescribeLoss(port_name_, port_device_, error));
  return false;
}

}  // namespace i2cWIN32
