// What both fuzz targets share: reading the input front to back, so seeds can be written by
// hand, and stopping loudly when something that must hold does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ == size_; }

  // 0 once the input is used up, so a short input still means something.
  uint8_t Byte() { return empty() ? 0 : data_[at_++]; }

  // A length byte, then that many bytes (fewer if the input ends first).
  std::string_view Text() {
    size_t length = Byte();
    if (length > size_ - at_) length = size_ - at_;
    const std::string_view text(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return text;
  }

  // Four bytes, lowest first.
  int32_t Int32() {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) value |= static_cast<uint32_t>(Byte()) << shift;
    return static_cast<int32_t>(value);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// abort() is what libFuzzer reports as a crash and keeps the input for.
inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: does not hold: %s\n", what);
  std::abort();
}

}  // namespace fuzz
