#include "sim/converter.h"

#include <cmath>

namespace sim {

uint8_t Converter::InputCode(double volts) {
  const double scaled = volts * 255.0 / 4.0;
  if (!(scaled > 0.0)) return 0;  // also not a number
  if (scaled >= 255.0) return 255;
  return static_cast<uint8_t>(std::floor(scaled + 0.5));
}

void Converter::SetInput(int channel, double volts) {
  if (channel < 0 || channel >= kConverterChannels) return;
  inputs_[static_cast<size_t>(channel)] = volts;
}

double Converter::input(int channel) const {
  if (channel < 0 || channel >= kConverterChannels) return 0.0;
  return inputs_[static_cast<size_t>(channel)];
}

double Converter::output_volts() const { return output_enabled() ? dac_ * 4.0 / 255.0 : 0.0; }

bool Converter::Address(uint8_t address, bool read) {
  if (address != kConverterAddress) return false;
  control_next_ = !read;
  return true;
}

bool Converter::ByteWritten(uint8_t byte) {
  if (control_next_) {
    control_ = byte;
    channel_ = byte & kChannelMask;
    control_next_ = false;
  } else {
    dac_ = byte;
  }
  return true;
}

// A conversion starts at the trailing edge of each acknowledge clock of a read and runs while
// the previous result goes out, which is why every read begins with a stale byte.
uint8_t Converter::ByteToSend() {
  const uint8_t previous = result_;
  Convert();
  return previous;
}

// The closing not-acknowledge clocks a conversion too; its result is the stale first byte of
// the next read.
void Converter::AckReceived(bool ack) {
  if (!ack) Convert();
}

void Converter::Convert() {
  result_ = InputCode(inputs_[static_cast<size_t>(channel_)]);
  if ((control_ & kAutoIncrement) != 0) channel_ = (channel_ + 1) % kConverterChannels;
}

}  // namespace sim
