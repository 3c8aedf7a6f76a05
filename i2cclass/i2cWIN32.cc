/*
 * The window program's bus object on top of a demo::Session. OpenPort lets any earlier port go,
 * then opens the named port or searches, tells the person the outcome in a box and sets Connected.
 * Each bus call goes through the session's master and leaves Status pointing at one of the fixed
 * texts, or at nullptr. CheckPort drops a port whose session reports a loss, so that the next
 * OpenPort starts afresh.
 */
#include "i2cclass/i2cWIN32.h"

#include <string>
#include <utility>

#include "demo/transactions.h"

namespace i2cWIN32 {

PortSearch ComSearch() { return {"COM1", "COM2", "COM3", "COM4"}; }

TI2C::TI2C(tolvik::serial::Opener opener, MessageBox box, PortSearch search)
    : session_(std::move(opener)), box_(std::move(box)), search_(std::move(search)) {}

bool TI2C::LineControl(uint8_t code) {
  static constexpr const char* kLineOn[] = {kCtsAan, kDsrAan, kRlsAan, kDcdAan};
  const bool result = Bus().LineControl(code);
  // Codes from kSenseSda to kTestDcd index kLineOn in order, so kSenseSda + 2 answered true leaves
  // kRlsAan. Higher codes clear Status, and lower ones leave it as it was.
  if (code >= tolvik::bus::kSenseSda && code <= tolvik::bus::kTestDcd) {
    Status = result ? kLineOn[code - tolvik::bus::kSenseSda] : nullptr;
  } else if (code > tolvik::bus::kTestDcd) {
    Status = nullptr;
  }
  return result;
}

void TI2C::OpenPort(std::string_view name) {
  Status = nullptr;
  Connected = false;
  // Our own earlier port goes first: held, it would lock us out of the very port we want.
  session_.Release();

  std::string opened(name);
  if (!name.empty() && name != "COM0") {
    session_.Open(name);
  } else {
    // When nothing opens, opened is left holding the last name tried, but it is only shown when a
    // port did open.
    for (const std::string& port : search_) {
      opened = port;
      if (session_.Open(opened)) break;
    }
  }
  if (!session_.is_open()) {
    Status = kGeenVrijeCompoort;
    box_(kFoutmelding, kGeenVrijeCompoort);
  } else {
    box_(kKlaar, opened);
    Connected = true;
  }
  session_.Idle();
}

void TI2C::I2CStart() { Bus().I2CStart(); }

void TI2C::I2CStop() { Bus().I2CStop(); }

void TI2C::Pause(int32_t count) { tolvik::bus::Master::Pause(count); }

void TI2C::WriteByte(uint8_t value) {
  Status = Bus().WriteByte(value) ? nullptr : kIcAntwoordtNiet;
}

void TI2C::WriteDevice(uint8_t address, uint8_t control, uint8_t data) {
  // A data byte that was taken says nothing about the address byte before it.
  tolvik::bus::Master bus = Bus();
  Status = demo::WriteDevice(bus, address, control, data) > 0 ? kIcAntwoordtNiet : nullptr;
}

bool TI2C::CheckPort() {
  const std::string loss = session_.Loss();
  // With no port connected, a loss is not reported, so a port that never opened raises no box.
  if (!Connected || loss.empty()) return true;
  Connected = false;
  session_.Release();
  box_(kFoutmelding, loss);
  return false;
}

}  // namespace i2cWIN32
