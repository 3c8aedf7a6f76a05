#include "tolvik/sim/converter.h"

#include <algorithm>
#include <cmath>

namespace tolvik::sim {

InputMode ModeOf(uint8_t control) {
  return static_cast<InputMode>((control & kInputModeMask) >> 4);
}

int ChannelCount(InputMode mode) {
  switch (mode) {
    case InputMode::kFourSingleEnded:
      return 4;
    case InputMode::kThreeDifferential:
    case InputMode::kMixed:
      return 3;
    case InputMode::kTwoDifferential:
      return 2;
  }
  return 4;
}

ChannelInputs InputsOf(InputMode mode, int channel) {
  switch (mode) {
    case InputMode::kFourSingleEnded:
      return {channel, -1};
    case InputMode::kThreeDifferential:
      return {channel, 3};
    case InputMode::kMixed:
      return channel < 2 ? ChannelInputs{channel, -1} : ChannelInputs{2, 3};
    case InputMode::kTwoDifferential:
      return channel == 0 ? ChannelInputs{0, 1} : ChannelInputs{2, 3};
  }
  return {channel, -1};
}

uint8_t Converter::InputCode(double volts) {
  const double scaled = volts * 255.0 / 4.0;
  if (!(scaled > 0.0)) return 0;  // also not a number
  if (scaled >= 255.0) return 255;
  return static_cast<uint8_t>(std::floor(scaled + 0.5));
}

uint8_t Converter::DifferenceCode(double volts) {
  const double scaled = volts * 255.0 / 4.0;
  if (std::isnan(scaled)) return 0;
  const double code = std::clamp(std::floor(scaled + 0.5), -128.0, 127.0);
  return static_cast<uint8_t>(static_cast<int8_t>(code));
}

void Converter::SetInput(int channel, double volts) {
  if (channel < 0 || channel >= kConverterChannels) return;
  inputs_[static_cast<size_t>(channel)] = volts;
}

void Converter::SetInputs(const std::array<double, kConverterChannels>& volts) { inputs_ = volts; }

double Converter::input(int channel) const {
  if (channel < 0 || channel >= kConverterChannels) return 0.0;
  return inputs_[static_cast<size_t>(channel)];
}

std::optional<double> Converter::output_volts() const {
  if (!output_enabled()) return std::nullopt;
  return dac_ * 4.0 / 255.0;
}

bool Converter::Address(uint8_t address, bool read) {
  if (address != address_) return false;
  control_next_ = !read;
  return true;
}

bool Converter::ByteWritten(uint8_t byte) {
  if (control_next_) {
    control_ = byte;
    // A channel the mode does not have selects its highest one.
    channel_ = std::min(byte & kChannelMask, ChannelCount(mode()) - 1);
    control_next_ = false;
  } else {
    dac_ = byte;
  }
  return true;
}

// "An A/D conversion cycle is always started after sending a valid read mode address ... The
// A/D conversion cycle is triggered at the trailing edge of the acknowledge clock pulse and is
// executed while transmitting the result of the previous conversion." So a conversion starts
// at each acknowledge that leads into a byte sent, the read address's and every master
// acknowledge, and the byte sent is the conversion before it. The not-acknowledge that ends a
// read leads into no byte, so it starts none: the next read's first byte is the conversion
// started at this read's last acknowledge, and auto-increment goes on from the channel after
// it.
uint8_t Converter::ByteToSend() {
  const uint8_t previous = result_;
  Convert();
  return previous;
}

void Converter::Convert() {
  const ChannelInputs in = InputsOf(mode(), channel_);
  const double positive = inputs_[static_cast<size_t>(in.positive)];
  result_ = in.negative < 0 ? InputCode(positive)
                            : DifferenceCode(positive - inputs_[static_cast<size_t>(in.negative)]);
  if ((control_ & kAutoIncrement) != 0) channel_ = (channel_ + 1) % ChannelCount(mode());
}

std::unique_ptr<Device> Converter::Make(const Placement& placement, const BoardOptions& options,
                                        const BoardTime&) {
  auto converter = std::make_unique<Converter>(placement.address);
  converter->SetInputs(options.ain);
  return converter;
}

void ConverterWatcher::ByteDone(const wire::Transaction& transaction,
                                const std::function<void(const std::string&)>& warn) {
  const size_t index = transaction.bytes.size() - 1;
  const bool read = (transaction.bytes[0] & 1) != 0;
  if (transaction.bytes[0] >> 1 != address_ || !transaction.acked[index]) return;
  // Every read of the converter converts, from its address's acknowledge on.
  if (index == 0 && read && (control_ & kAutoIncrement) != 0 && (control_ & kOutputEnable) == 0) {
    warn(
        "converter auto-increments with its analog output off: on the internal oscillator its "
        "conversions can go wrong");
  }
  if (index == 1 && !read && transaction.acked[0]) {
    control_ = transaction.bytes[1];
    if ((control_ & kReservedBits) != 0) {
      warn("converter control byte sets reserved bit 7 or 3: what the chip does is undefined");
    }
  }
}

}  // namespace tolvik::sim
