// The four-input A/D, one-output D/A converter at 0x48, 0 to 4 V over 8 bits.
#pragma once

#include <array>
#include <cstdint>

#include "sim/slave.h"

namespace sim {

inline constexpr uint8_t kConverterAddress = 0x48;
inline constexpr int kConverterChannels = 4;

// Control byte bits the converter acts on; the input programming bits are left alone, every
// channel reads single-ended.
inline constexpr uint8_t kOutputEnable = 0x40;
inline constexpr uint8_t kAutoIncrement = 0x04;
inline constexpr uint8_t kChannelMask = 0x03;

class Converter final : public Device {
 public:
  // round(volts x 255 / 4), half up, limited to 0..255; not a number reads as 0.
  static uint8_t InputCode(double volts);

  // channel 0 to 3; others are ignored.
  void SetInput(int channel, double volts);
  double input(int channel) const;

  uint8_t control() const { return control_; }
  // The channel the next conversion samples.
  int channel() const { return channel_; }
  uint8_t dac() const { return dac_; }
  bool output_enabled() const { return (control_ & kOutputEnable) != 0; }
  // dac x 4 / 255 while the output is on, 0 while it is off.
  double output_volts() const;

  bool Address(uint8_t address, bool read) override;
  bool ByteWritten(uint8_t byte) override;
  uint8_t ByteToSend() override;
  void AckReceived(bool ack) override;

 private:
  void Convert();

  std::array<double, kConverterChannels> inputs_{};
  uint8_t control_ = 0;
  int channel_ = 0;
  uint8_t dac_ = 0;
  uint8_t result_ = 0x80;  // what the first read after power-up sends
  bool control_next_ = false;
};

}  // namespace sim
