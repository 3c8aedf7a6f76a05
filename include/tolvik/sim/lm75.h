// An LM75-type digital temperature sensor: four registers behind a pointer, the temperature a
// 9-bit two's complement value in steps of 0.5 degrees Celsius.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "tolvik/sim/board_time.h"
#include "tolvik/sim/options.h"
#include "tolvik/sim/slave.h"

namespace tolvik::sim {

class Lm75 final : public Device {
 public:
  enum Register : uint8_t {
    kTemperature = 0,
    kConfiguration = 1,
    kHysteresis = 2,
    kOverTemperature = 3
  };

  inline static constexpr double kLowest = -55.0;
  inline static constexpr double kHighest = 125.0;
  inline static constexpr uint8_t kShutdown = 0x01;  // configuration bit 0

  Lm75(uint8_t address, double celsius);
  // The board's table's way to make one: at its placement, measuring the board's temperature.
  static std::unique_ptr<Device> Make(const Placement& placement, const BoardOptions& options,
                                      const BoardTime& time);

  // What the sensor measures, kLowest to kHighest. In shutdown the last reading stays.
  void SetTemperature(double celsius);
  double temperature() const { return celsius_; }
  // A register as the bus reads it, 16 bits MSB first (the configuration in the high byte).
  uint16_t RegisterValue(Register which) const;
  uint8_t pointer() const { return pointer_; }
  bool shut_down() const { return (configuration_ & kShutdown) != 0; }

  // celsius as the temperature register holds it: round(celsius x 2) in 9 bits, shifted left 7.
  static uint16_t Reading(double celsius);

  State state() const override { return {.celsius = celsius_}; }

  bool Address(uint8_t address, bool read) override;
  bool ByteWritten(uint8_t byte) override;
  uint8_t ByteToSend() override;

 private:
  // Bytes of the register the pointer selects: 1 for the configuration, 2 for the others.
  int Width() const { return pointer_ == kConfiguration ? 1 : 2; }

  uint8_t address_;
  double celsius_;
  uint16_t reading_;
  uint8_t pointer_ = kTemperature;
  uint8_t configuration_ = 0;
  uint16_t hysteresis_;
  uint16_t over_temperature_;
  bool pointer_next_ = false;  // the next byte written is the pointer
  int byte_ = 0;               // of the register, in the transaction
  uint16_t shift_ = 0;         // a two-byte register as it is written
};

}  // namespace tolvik::sim
