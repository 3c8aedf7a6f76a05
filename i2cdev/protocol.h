// What the door and the bus server say to each other over the server's socket: frames of a
// header and a body, in the machine's own byte order (both ends are on one machine). A request
// is one I2C_RDWR, one I2C_SMBUS, or one of the adapter's settings; the reply says what the
// kernel's ioctl would have returned and carries the bytes read. The server sends one hello as
// a connection opens: the bus and its functionality, or why the connection is refused.
//
// Everything read here comes from the other end of a socket and is untrusted: each frame is
// bounded before it is kept, and each body checked field by field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tolvik/message.h"

namespace i2cdev {

enum class Kind : uint16_t {
  kHello = 1,     // server: refusal errno (i32, 0 to go on), bus (u32), functionality (u64)
  kTransfer = 2,  // I2C_RDWR: count (u32), count x {address, flags, length} (u16 each), then
                  // the bytes of each write; reply: result (i32), then each read's bytes
  kSmbus = 3,     // I2C_SMBUS: address, flags (u16), read_write, command (u8), size (u32),
                  // the data union (34 bytes); reply: result (i32), the data union
  kRetries = 4,   // I2C_RETRIES: value (u64); reply: result (i32)
  kTimeout = 5,   // I2C_TIMEOUT: value (u64), in 10 ms; reply: result (i32)
};

struct Header {
  uint32_t length = 0;  // of the body that follows
  uint16_t kind = 0;
  uint16_t zero = 0;
};
inline constexpr size_t kHeaderBytes = sizeof(Header);

// union i2c_smbus_data as bytes: the byte at 0, the word at 0 and 1, the block whole.
inline constexpr size_t kSmbusDataBytes = tolvik::kMaxBlock + 2;
using SmbusBytes = std::array<uint8_t, kSmbusDataBytes>;

struct TransferRequest {
  // Each read message holds as many bytes as are to be read (with kReceiveLength, the 1 or 2
  // the kernel starts it with).
  std::vector<tolvik::Message> messages;
  friend bool operator==(const TransferRequest&, const TransferRequest&) = default;
};

struct SmbusRequest {
  uint16_t address = 0;
  uint16_t flags = 0;  // the client's: I2C_M_TEN, I2C_CLIENT_PEC
  uint8_t read_write = 0;
  uint8_t command = 0;
  uint32_t size = 0;
  SmbusBytes data{};
  friend bool operator==(const SmbusRequest&, const SmbusRequest&) = default;
};

struct SettingRequest {
  Kind kind = Kind::kRetries;  // kRetries or kTimeout
  uint64_t value = 0;
  friend bool operator==(const SettingRequest&, const SettingRequest&) = default;
};

using Request = std::variant<TransferRequest, SmbusRequest, SettingRequest>;

// What the ioctl returns: >= 0 as the kernel's would, or -errno. data: a transfer's read
// messages' bytes one after another, each as long as the message came back; an SMBus call's
// data union.
struct Reply {
  int32_t result = 0;
  std::vector<uint8_t> data;
};

struct Hello {
  int32_t refusal = 0;  // an errno: the connection is refused
  uint32_t bus = 0;
  uint64_t functionality = 0;
};

// The largest body a request may have: 42 messages of 8192 bytes with their heads.
inline constexpr size_t kMaxBody = 4 + tolvik::kMaxMessages * (6 + tolvik::kMaxMessageBytes);

// A frame: its header and its body.
std::vector<uint8_t> Frame(Kind kind, std::span<const uint8_t> body);

std::vector<uint8_t> EncodeRequest(const Request& request);
// The body of a request frame of the given kind, or the errno that refuses it (EINVAL).
std::variant<Request, int> DecodeRequest(uint16_t kind, std::span<const uint8_t> body);

std::vector<uint8_t> EncodeReply(Kind kind, const Reply& reply);
// The reply to request, read from the body of its frame; nullopt when it cannot be one.
std::optional<Reply> DecodeReply(const Request& request, std::span<const uint8_t> body);

std::vector<uint8_t> EncodeHello(const Hello& hello);
std::optional<Hello> DecodeHello(std::span<const uint8_t> body);

// Takes a byte stream as it comes and cuts it into frames. A header whose body would exceed
// kMaxBody leaves the stream unreadable: nothing after it can be trusted to begin a frame.
class FrameReader {
 public:
  // Room for at least `bytes` more, to read into; Took says how many came.
  std::span<uint8_t> Room(size_t bytes);
  void Took(size_t bytes);
  struct Frame {
    uint16_t kind = 0;
    std::span<const uint8_t> body;  // valid until the next call
  };
  // The next whole frame, if one is in.
  std::optional<Frame> Next();
  bool broken() const { return broken_; }
  // Whether a whole frame is in, or the stream is broken: Next has something to say.
  bool ready() const;

 private:
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  size_t end_ = 0;
  bool broken_ = false;
};

}  // namespace i2cdev
