// The four-input A/D, one-output D/A converter at 0x48, 0 to 4 V over 8 bits.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tolvik/sim/board_time.h"
#include "tolvik/sim/options.h"
#include "tolvik/sim/slave.h"
#include "tolvik/wire/monitor.h"

namespace tolvik::sim {

inline constexpr uint8_t kConverterAddress = 0x48;
inline constexpr int kConverterChannels = 4;

// The control byte, the first byte of a write:
//
//   bit  7      6     5  4      3      2      1  0
//        (0)    out   input     (0)    auto   channel
//               on    mode             incr.
//
// Bits 7 and 3 are reserved and must be 0; what the chip does with them set is not defined, so
// the converter ignores them and the monitor warns.
inline constexpr uint8_t kOutputEnable = 0x40;
inline constexpr uint8_t kInputModeMask = 0x30;
inline constexpr uint8_t kAutoIncrement = 0x04;
inline constexpr uint8_t kChannelMask = 0x03;
inline constexpr uint8_t kReservedBits = 0x88;

// How the four inputs make the channels, control bits 5 and 4.
enum class InputMode : uint8_t {
  kFourSingleEnded = 0,    // AIN0, AIN1, AIN2, AIN3
  kThreeDifferential = 1,  // AIN0-AIN3, AIN1-AIN3, AIN2-AIN3
  kMixed = 2,              // AIN0, AIN1, AIN2-AIN3
  kTwoDifferential = 3,    // AIN0-AIN1, AIN2-AIN3
};

InputMode ModeOf(uint8_t control);
// 4, 3, 3 or 2.
int ChannelCount(InputMode mode);

// What one channel of a mode samples: positive against negative, or against ground when
// negative is -1.
struct ChannelInputs {
  int positive;
  int negative;

  bool operator==(const ChannelInputs&) const = default;
};
// channel within 0 to ChannelCount(mode) - 1.
ChannelInputs InputsOf(InputMode mode, int channel);

class Converter final : public Device {
 public:
  // At address, where its three address pins put it.
  explicit Converter(uint8_t address = kConverterAddress) : address_(address) {}
  // The board's table's way to make one: at its placement, its inputs as the options say.
  static std::unique_ptr<Device> Make(const Placement& placement, const BoardOptions& options,
                                      const BoardTime& time);

  // Single-ended: round(volts x 255 / 4), half up, limited to 0..255; not a number reads as 0.
  static uint8_t InputCode(double volts);
  // Differential, in two's complement: round(volts x 255 / 4), half up, limited to -128..127;
  // not a number reads as 0.
  static uint8_t DifferenceCode(double volts);

  // channel 0 to 3; others are ignored.
  void SetInput(int channel, double volts);
  // All four.
  void SetInputs(const std::array<double, kConverterChannels>& volts);
  double input(int channel) const;

  uint8_t control() const { return control_; }
  InputMode mode() const { return ModeOf(control_); }
  // The channel of the mode the next conversion samples.
  int channel() const { return channel_; }
  uint8_t dac() const { return dac_; }
  bool output_enabled() const { return (control_ & kOutputEnable) != 0; }
  // dac x 4 / 255 while the output is on; none while it is off, when the output is
  // high-impedance and has no voltage of its own.
  std::optional<double> output_volts() const;

  bool Address(uint8_t address, bool read) override;
  bool ByteWritten(uint8_t byte) override;
  uint8_t ByteToSend() override;

 private:
  void Convert();

  uint8_t address_;
  std::array<double, kConverterChannels> inputs_{};
  uint8_t control_ = 0;
  int channel_ = 0;
  uint8_t dac_ = 0;
  uint8_t result_ = 0x80;  // what the first read after power-up sends
  bool control_next_ = false;
};

// What the converter takes badly, as the wire shows it: its control byte as the last write to
// its address set it, from power-up, and every read and control byte held against it.
class ConverterWatcher final : public wire::ChipWatcher {
 public:
  explicit ConverterWatcher(uint8_t address) : address_(address) {}
  static std::unique_ptr<wire::ChipWatcher> Make(const Placement& placement) {
    return std::make_unique<ConverterWatcher>(placement.address);
  }
  void ByteDone(const wire::Transaction& transaction,
                const std::function<void(const std::string&)>& warn) override;

 private:
  uint8_t address_;
  uint8_t control_ = 0;
};

}  // namespace tolvik::sim
