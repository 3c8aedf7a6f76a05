// The rules are those of the LM75 data sheet: "Pointer Register", "Temperature Register",
// "Configuration Register", "THYST and TOS Register" (its register maps), "Temperature Data
// Format" and "Shutdown Mode".
#include "tolvik/sim/lm75.h"

#include <algorithm>
#include <cmath>

namespace tolvik::sim {

namespace {

// Power-up: T_OS 80 degrees, T_HYST 75 degrees, configuration 0, pointer 0.
constexpr double kOverTemperatureAtPowerUp = 80.0;
constexpr double kHysteresisAtPowerUp = 75.0;
// The pointer register's two low bits select; the rest must be 0.
constexpr uint8_t kPointerMask = 0x03;
// T_HYST and T_OS hold 9 bits like the temperature, the 7 below them unused.
constexpr uint16_t kNineBits = 0xFF80;

}  // namespace

Lm75::Lm75(uint8_t address, double celsius)
    : address_(address),
      celsius_(celsius),
      reading_(Reading(celsius)),
      hysteresis_(Reading(kHysteresisAtPowerUp)),
      over_temperature_(Reading(kOverTemperatureAtPowerUp)) {}

std::unique_ptr<Device> Lm75::Make(const Placement& placement, const BoardOptions& options,
                                   const BoardTime&) {
  return std::make_unique<Lm75>(placement.address, options.temperature);
}

uint16_t Lm75::Reading(double celsius) {
  // "Temperature Data Format": 0.5 degrees a step, two's complement in the top 9 bits:
  // +125 is 0FAh, +25 032h, +0.5 001h, 0 000h, -0.5 1FFh, -25 1CEh, -55 192h.
  const double limited = std::clamp(celsius, kLowest, kHighest);
  const auto halves = static_cast<int>(std::lround(limited * 2.0));
  return static_cast<uint16_t>((halves & 0x1FF) << 7);
}

void Lm75::SetTemperature(double celsius) {
  celsius_ = std::clamp(celsius, kLowest, kHighest);
  // "Shutdown Mode": no conversions; the temperature register keeps its last reading.
  if (!shut_down()) reading_ = Reading(celsius_);
}

uint16_t Lm75::RegisterValue(Register which) const {
  switch (which) {
    case kTemperature:
      return reading_;
    case kConfiguration:
      return static_cast<uint16_t>(configuration_ << 8);
    case kHysteresis:
      return hysteresis_;
    case kOverTemperature:
      return over_temperature_;
  }
  return 0;
}

bool Lm75::Address(uint8_t address, bool read) {
  if (address != address_) return false;
  // A read without a pointer write reads the register last pointed at.
  pointer_next_ = !read;
  byte_ = 0;
  shift_ = 0;
  return true;
}

bool Lm75::ByteWritten(uint8_t byte) {
  if (pointer_next_) {
    pointer_next_ = false;
    pointer_ = byte & kPointerMask;
    return true;
  }
  // The temperature register is read-only; the others take their bytes MSB first, a register
  // written when its last byte is in.
  if (pointer_ == kTemperature || byte_ >= Width()) return true;
  shift_ = static_cast<uint16_t>((shift_ << 8) | byte);
  if (++byte_ < Width()) return true;
  if (pointer_ == kConfiguration) {
    const bool waking = shut_down() && (byte & kShutdown) == 0;
    configuration_ = byte;
    if (waking) reading_ = Reading(celsius_);
  } else {
    (pointer_ == kHysteresis ? hysteresis_ : over_temperature_) = shift_ & kNineBits;
  }
  return true;
}

uint8_t Lm75::ByteToSend() {
  // MSB first; a read that goes on past the register's bytes starts it again.
  const uint16_t value = RegisterValue(static_cast<Register>(pointer_));
  const int at = byte_++ % Width();
  return static_cast<uint8_t>(at == 0 ? value >> 8 : value & 0xFF);
}

}  // namespace tolvik::sim
