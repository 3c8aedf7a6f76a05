// The rules are those of the 24C01C/24C02C data sheet (its sections "Write Operations" and
// "Read Operations") and, for two word address bytes and 32-byte pages, of the 24C32's.
#include "tolvik/sim/eeprom.h"

#include <utility>

namespace tolvik::sim {

namespace {

// An erased cell reads all ones.
constexpr uint8_t kErased = 0xFF;

}  // namespace

Eeprom::Eeprom(uint8_t address, EepromGeometry geometry, const BoardTime& time,
               std::vector<uint8_t> contents)
    : address_(address), geometry_(geometry), time_(time), memory_(std::move(contents)) {
  memory_.resize(geometry_.size, kErased);
}

bool Eeprom::busy() const { return time_.Now() < busy_until_; }

bool Eeprom::Address(uint8_t address, bool read) {
  // A START in place of the STOP ends the write with nothing stored ("Byte Write": the
  // write cycle begins at the Stop condition). The word address already set the counter, which
  // is how a random read works.
  pending_.clear();
  writing_ = false;
  // During the write cycle all inputs are disabled: the chip acknowledges nothing, its own
  // address included ("Acknowledge Polling", Figure 7-3).
  if (address != address_ || busy()) return false;
  writing_ = !read;
  address_left_ = read ? 0 : geometry_.address_bytes;
  word_address_ = 0;
  return true;
}

bool Eeprom::ByteWritten(uint8_t byte) {
  if (address_left_ > 0) {
    // The word address, high byte first; the bits above the chip's size are ignored.
    word_address_ = (word_address_ << 8) | byte;
    if (--address_left_ == 0) counter_ = word_address_ & (geometry_.size - 1);
    return true;
  }
  // "Page Write": each data word is acknowledged, and only the address bits within the page are
  // incremented, so a write past the page's end wraps to its start and overwrites what was
  // sent first.
  pending_.push_back({counter_, byte});
  counter_ = InPage(counter_);
  return true;
}

uint8_t Eeprom::ByteToSend() {
  // "Current Address Read" and "Sequential Read": the byte at the counter, which then counts on
  // over the whole memory, from its last byte to its first.
  const uint8_t byte = memory_[counter_];
  counter_ = (counter_ + 1) & (geometry_.size - 1);
  return byte;
}

void Eeprom::Stopped() {
  if (!writing_ || pending_.empty()) return;
  for (const Written& written : pending_) memory_[written.at] = written.byte;
  pending_.clear();
  writing_ = false;
  // The self-timed write cycle, tWR at most 5 ms, from the Stop condition on. What was sent is
  // in the memory at once: a run that ends during the cycle ends with the write done.
  busy_until_ = time_.Now() + time_.Span(kWriteCycleNanos, kWriteCycleSteps);
}

size_t Eeprom::InPage(size_t at) const {
  const size_t page_start = at & ~(geometry_.page - 1);
  return page_start | ((at + 1) & (geometry_.page - 1));
}

void EepromWatcher::ByteDone(const wire::Transaction& transaction,
                             const std::function<void(const std::string&)>& warn) {
  if (transaction.bytes[0] >> 1 != address_) return;
  const bool read = (transaction.bytes[0] & 1) != 0;
  const size_t index = transaction.bytes.size() - 1;
  if (index == 0) {
    if (transaction.acked[0]) cycling_ = false;
    return;
  }
  if (!transaction.acked[0]) {
    if (!read && cycling_)
      warn("EEPROM written while busy with its write cycle: it takes none of it");
    return;
  }
  // The word address, then data: the first data byte at index address_bytes + 1.
  const size_t data = index - static_cast<size_t>(address_bytes_);
  if (read || index <= static_cast<size_t>(address_bytes_)) return;
  const size_t word = transaction.bytes[static_cast<size_t>(address_bytes_)];
  if ((word & (page_ - 1)) + data > page_) {
    warn("EEPROM page write runs past its page's end: it wraps and overwrites what it wrote first");
  }
}

void EepromWatcher::Ended(const wire::Transaction& transaction) {
  const bool wrote = transaction.stopped &&
                     transaction.bytes.size() > static_cast<size_t>(address_bytes_) + 1 &&
                     (transaction.bytes[0] >> 1) == address_ && (transaction.bytes[0] & 1) == 0 &&
                     transaction.acked[0];
  if (wrote) cycling_ = true;
}

}  // namespace tolvik::sim
