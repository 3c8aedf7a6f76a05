// The bus as i2c-dev's ioctls reach it: each request run whole on the bus, as Linux's adapter
// with the bit-banging algorithm runs it, and answered as the kernel answers. It knows nothing
// of sockets, so that any front (the socket server, a character device) can hand it requests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "i2cdev/protocol.h"
#include "tolvik/bus.h"

namespace i2cdev {

// I2C_FUNC_I2C | I2C_FUNC_10BIT_ADDR | I2C_FUNC_PROTOCOL_MANGLING | I2C_FUNC_NOSTART |
// I2C_FUNC_SMBUS_EMUL_ALL (include/uapi/linux/i2c.h): what i2c-algo-bit reports.
inline constexpr uint64_t kFunctionality = 0x0fff801f;

// The times the bit-banging algorithm tries an address again after it was not acknowledged,
// until I2C_RETRIES says otherwise (__i2c_bit_add_bus).
inline constexpr uint64_t kDefaultRetries = 3;

class Adapter {
 public:
  // stop, when given, is asked between the tries of an address not answered, where the bus is
  // idle: I2C_RETRIES takes up to INT_MAX, and a stop must not wait for them all.
  explicit Adapter(tolvik::Bus& bus, std::function<bool()> stop = {})
      : bus_(bus), stop_(std::move(stop)) {}

  // One request, run to its end: never cut short, so that no chip is left mid-byte; unless a
  // stop is asked for through stop_asked, which ends it between two bytes in the way that
  // leaves the bus idle (-ECANCELED, and cut() says where).
  Reply Handle(const Request& request);
  void AskStop(tolvik::bus::StopAsked stop_asked) { stop_asked_ = std::move(stop_asked); }
  // Where the last request that a stop cut short was cut, and its messages as far as they got
  // (none for an SMBus request).
  struct Cut {
    tolvik::Position at;
    std::vector<tolvik::Message> messages;
  };
  const std::optional<Cut>& cut() const { return cut_; }

  uint64_t retries() const { return retries_; }
  // I2C_TIMEOUT's value, kept as the kernel keeps it; nothing here waits on SCL, which the
  // adapter cannot read, so no transfer ever times out on it.
  uint64_t timeout() const { return timeout_; }

 private:
  Reply Transfer(const TransferRequest& request);
  Reply Smbus(const SmbusRequest& request);
  // Whether an address not answered on the given try is to be tried again.
  bool TryAgain(uint64_t attempt, const tolvik::Error& error) const;

  tolvik::Bus& bus_;
  std::function<bool()> stop_;
  tolvik::bus::StopAsked stop_asked_;
  std::optional<Cut> cut_;
  uint64_t retries_ = kDefaultRetries;
  uint64_t timeout_ = 100;  // HZ, one second, in 10 ms
};

}  // namespace i2cdev
