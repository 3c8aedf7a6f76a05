// A 24C-series serial EEPROM: a memory of bytes behind a word address, written a page at a time
// and busy for its write cycle after each write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tolvik/sim/board_time.h"
#include "tolvik/sim/options.h"
#include "tolvik/sim/slave.h"
#include "tolvik/wire/monitor.h"

namespace tolvik::sim {

// What sets one part of the series apart from another.
struct EepromGeometry {
  size_t size;        // bytes, a power of two
  size_t page;        // bytes a write cycle takes, a power of two
  int address_bytes;  // the word address: one byte, or two (high first)
};

// The write cycle, tWR: 5 ms at most. On steps the board has no milliseconds, so the cycle
// lasts this many platform calls: an address probe is some 65 calls, so a master polling
// for the acknowledge as fast as its port lets it meets about six busy not-acknowledges.
inline constexpr int64_t kWriteCycleNanos = 5'000'000;
inline constexpr int64_t kWriteCycleSteps = 400;

class Eeprom final : public Device {
 public:
  // contents: what the chip holds as the run starts, of its size; empty for an erased chip.
  Eeprom(uint8_t address, EepromGeometry geometry, const BoardTime& time,
         std::vector<uint8_t> contents = {});
  // The board's table's way to make one of a part of the series: at its placement, holding
  // what the placement gives it.
  template <size_t kSize, size_t kPage, int kAddressBytes>
  static std::unique_ptr<Device> Make(const Placement& placement, const BoardOptions&,
                                      const BoardTime& time) {
    return std::make_unique<Eeprom>(placement.address, EepromGeometry{kSize, kPage, kAddressBytes},
                                    time, placement.contents);
  }

  // The address counter: the next byte a read sends.
  size_t counter() const { return counter_; }
  bool busy() const;
  std::span<const uint8_t> memory() const override { return memory_; }
  const EepromGeometry& geometry() const { return geometry_; }

  State state() const override { return {.counter = counter_, .busy = busy()}; }

  bool Address(uint8_t address, bool read) override;
  bool ByteWritten(uint8_t byte) override;
  uint8_t ByteToSend() override;
  void Stopped() override;

 private:
  struct Written {
    size_t at;
    uint8_t byte;
  };

  // The next address within the page of at.
  size_t InPage(size_t at) const;

  uint8_t address_;
  EepromGeometry geometry_;
  const BoardTime& time_;
  std::vector<uint8_t> memory_;
  size_t counter_ = 0;
  bool writing_ = false;  // the transaction taken is a write
  int address_left_ = 0;  // word address bytes still to come
  size_t word_address_ = 0;
  std::vector<Written> pending_;  // the page, stored at the STOP
  int64_t busy_until_ = 0;  // the board's time is never below 0: no cycle before the first write
};

// What an EEPROM takes badly, as the wire shows it: a page write that runs past its page's end
// (what it wrote first is overwritten), and a write sent on, unanswered, while the chip was busy
// with its write cycle (it takes none of it).
class EepromWatcher final : public wire::ChipWatcher {
 public:
  EepromWatcher(uint8_t address, size_t page, int address_bytes)
      : address_(address), page_(page), address_bytes_(address_bytes) {}
  template <size_t kPage, int kAddressBytes>
  static std::unique_ptr<wire::ChipWatcher> Make(const Placement& placement) {
    return std::make_unique<EepromWatcher>(placement.address, kPage, kAddressBytes);
  }
  void ByteDone(const wire::Transaction& transaction,
                const std::function<void(const std::string&)>& warn) override;
  void Ended(const wire::Transaction& transaction) override;

 private:
  uint8_t address_;
  size_t page_;
  int address_bytes_;
  // A write stopped since the chip last answered its address: its cycle may be running.
  bool cycling_ = false;
};

}  // namespace tolvik::sim
