/*
 * Builds and parses the frames between the door and the server. Each frame is a 32-bit body
 * length, a 16-bit kind and a 16-bit zero, then the body, with every field copied in host byte
 * order. Writer appends fields and Reader consumes them with bounds checks; the Encode and Decode
 * functions pair up for requests, replies and hellos. FrameReader buffers socket bytes: the caller
 * takes Room, reads into it, reports Took, then calls Next until it returns nothing.
 */
#include "i2cdev/protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>

namespace i2cdev {

namespace {

class Writer {
 public:
  template <typename T>
  requires std::is_arithmetic_v<T>
  void Put(T value) {
    const size_t at = bytes_.size();
    bytes_.resize(at + sizeof(T));
    std::memcpy(bytes_.data() + at, &value, sizeof(T));
  }
  // No length is written, so the reader must learn the count from an earlier field or the frame's
  // end.
  void Put(std::span<const uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads fields off a body; once a field runs past its end, every later one fails too.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  template <typename T>
  requires std::is_arithmetic_v<T>
  bool Get(T& value) {
    if (bytes_.size() < sizeof(T)) return false;
    std::memcpy(&value, bytes_.data(), sizeof(T));
    bytes_ = bytes_.subspan(sizeof(T));
    return true;
  }
  // On a short body nothing is consumed and false is returned.
  bool Get(std::span<uint8_t> out) {
    if (bytes_.size() < out.size()) return false;
    std::copy_n(bytes_.begin(), out.size(), out.begin());
    bytes_ = bytes_.subspan(out.size());
    return true;
  }
  // Lets each decoder reject trailing bytes.
  bool done() const { return bytes_.empty(); }

 private:
  std::span<const uint8_t> bytes_;
};

Kind KindOf(const Request& request) {
  if (std::holds_alternative<TransferRequest>(request)) return Kind::kTransfer;
  if (std::holds_alternative<SmbusRequest>(request)) return Kind::kSmbus;
  // A setting request carries its own kind, retries or timeout.
  return std::get<SettingRequest>(request).kind;
}

}  // namespace

// A 5-byte body gives a 13-byte frame: 4 + 2 + 2 + 5. FrameReader breaks on a nonzero third field.
std::vector<uint8_t> Frame(Kind kind, std::span<const uint8_t> body) {
  Writer out;
  out.Put(static_cast<uint32_t>(body.size()));
  out.Put(static_cast<uint16_t>(kind));
  out.Put(uint16_t{0});
  out.Put(body);
  return out.Take();
}

std::vector<uint8_t> EncodeRequest(const Request& request) {
  Writer out;
  if (const auto* transfer = std::get_if<TransferRequest>(&request)) {
    out.Put(static_cast<uint32_t>(transfer->messages.size()));
    for (const tolvik::Message& m : transfer->messages) {
      out.Put(m.address);
      out.Put(m.flags);
      out.Put(static_cast<uint16_t>(m.data.size()));
    }
    // Only messages that are not reads send data; a read sends just its length, and the bytes come
    // back in the reply.
    for (const tolvik::Message& m : transfer->messages) {
      if (!m.read()) out.Put(m.data);
    }
  } else if (const auto* smbus = std::get_if<SmbusRequest>(&request)) {
    out.Put(smbus->address);
    out.Put(smbus->flags);
    out.Put(smbus->read_write);
    out.Put(smbus->command);
    out.Put(smbus->size);
    out.Put(smbus->data);
  } else {
    // The body is only the value; retries or timeout is told by the frame's kind.
    out.Put(std::get<SettingRequest>(request).value);
  }
  return Frame(KindOf(request), out.Take());
}

std::variant<Request, int> DecodeRequest(uint16_t kind, std::span<const uint8_t> body) {
  Reader in(body);
  switch (static_cast<Kind>(kind)) {
    case Kind::kTransfer: {
      uint32_t count = 0;
      // The count is bounded before the resize, so a peer cannot force a huge allocation; zero
      // messages are rejected.
      if (!in.Get(count) || count == 0 || count > tolvik::kMaxMessages) return EINVAL;
      TransferRequest transfer;
      transfer.messages.resize(count);
      for (tolvik::Message& m : transfer.messages) {
        uint16_t length = 0;
        if (!in.Get(m.address) || !in.Get(m.flags) || !in.Get(length)) return EINVAL;
        if (length > tolvik::kMaxMessageBytes) return EINVAL;
        m.data.resize(length);
      }
      for (tolvik::Message& m : transfer.messages) {
        // A read message's data keeps its sized, zero-filled buffer and consumes nothing.
        if (!m.read() && !in.Get(std::span<uint8_t>(m.data))) return EINVAL;
      }
      if (!in.done()) return EINVAL;
      return Request(std::move(transfer));
    }
    case Kind::kSmbus: {
      SmbusRequest smbus;
      if (!in.Get(smbus.address) || !in.Get(smbus.flags) || !in.Get(smbus.read_write) ||
          !in.Get(smbus.command) || !in.Get(smbus.size) ||
          !in.Get(std::span<uint8_t>(smbus.data)) || !in.done()) {
        return EINVAL;
      }
      return Request(smbus);
    }
    case Kind::kRetries:
    case Kind::kTimeout: {
      SettingRequest setting{static_cast<Kind>(kind), 0};
      if (!in.Get(setting.value) || !in.done()) return EINVAL;
      return Request(setting);
    }
    // A hello is never a request, so it falls through to EINVAL like an unknown kind.
    case Kind::kHello:
      break;
  }
  return EINVAL;
}

// The data has no length field; it is the rest of the body.
std::vector<uint8_t> EncodeReply(Kind kind, const Reply& reply) {
  Writer out;
  out.Put(reply.result);
  out.Put(reply.data);
  return Frame(kind, out.Take());
}

// A negative result is returned with whatever data followed. An SMBus reply must carry exactly
// kSmbusDataBytes, and a setting reply no data. Transfer data is left for the door's ReadWrite and
// Plain to check length by length.
std::optional<Reply> DecodeReply(const Request& request, std::span<const uint8_t> body) {
  Reader in(body);
  Reply reply;
  if (!in.Get(reply.result)) return std::nullopt;
  reply.data.assign(body.begin() + sizeof(int32_t), body.end());
  if (reply.result < 0) return reply;
  if (std::holds_alternative<SmbusRequest>(request)) {
    if (reply.data.size() != kSmbusDataBytes) return std::nullopt;
  } else if (std::holds_alternative<SettingRequest>(request)) {
    if (!reply.data.empty()) return std::nullopt;
  }
  return reply;
}

std::vector<uint8_t> EncodeHello(const Hello& hello) {
  Writer out;
  out.Put(hello.refusal);
  out.Put(hello.bus);
  out.Put(hello.functionality);
  return Frame(Kind::kHello, out.Take());
}

std::optional<Hello> DecodeHello(std::span<const uint8_t> body) {
  Reader in(body);
  Hello hello;
  if (!in.Get(hello.refusal) || !in.Get(hello.bus) || !in.Get(hello.functionality) || !in.done()) {
    return std::nullopt;
  }
  return hello;
}

std::span<uint8_t> FrameReader::Room(size_t bytes) {
  // Once everything is consumed, the buffer restarts at offset zero for free.
  if (start_ > 0 && start_ == end_) start_ = end_ = 0;
  // Example: a 64-byte buffer with start 40, end 60 and 30 bytes asked has 4 free, so the 20
  // pending bytes move to the front and 44 are free, with no resize. This move or resize
  // invalidates any body span from an earlier Next.
  if (buffer_.size() - end_ < bytes) {
    // Move what is left to the front before growing: a client's frames never pile up.
    std::copy(buffer_.begin() + static_cast<ptrdiff_t>(start_),
              buffer_.begin() + static_cast<ptrdiff_t>(end_), buffer_.begin());
    end_ -= start_;
    start_ = 0;
    if (buffer_.size() - end_ < bytes) buffer_.resize(end_ + bytes);
  }
  return std::span<uint8_t>(buffer_).subspan(end_, bytes);
}

// Bytes must not exceed the span Room returned.
void FrameReader::Took(size_t bytes) { end_ += bytes; }

bool FrameReader::ready() const {
  if (broken_) return true;
  if (end_ - start_ < kHeaderBytes) return false;
  Header header;
  std::memcpy(&header, buffer_.data() + start_, kHeaderBytes);
  // A bad header also reports ready, so the caller's next call to Next marks the stream broken.
  return header.length > kMaxBody || header.zero != 0 ||
         end_ - start_ >= kHeaderBytes + header.length;
}

std::optional<FrameReader::Frame> FrameReader::Next() {
  if (broken_ || end_ - start_ < kHeaderBytes) return std::nullopt;
  Header header;
  std::memcpy(&header, buffer_.data() + start_, kHeaderBytes);
  if (header.length > kMaxBody || header.zero != 0) {
    // Sticky: from now on Next yields nothing and ready stays true.
    broken_ = true;
    return std::nullopt;
  }
  if (end_ - start_ < kHeaderBytes + header.length) return std::nullopt;
  const std::span<const uint8_t> body(buffer_.data() + start_ + kHeaderBytes, header.length);
  start_ += kHeaderBytes + header.length;
  return Frame{header.kind, body};
}

}  // namespace i2cdev
