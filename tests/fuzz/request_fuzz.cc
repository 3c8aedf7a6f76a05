// Arbitrary bytes on the bus server's socket, as a client may send them: cut into frames as they
// arrive, in pieces of any size, each frame decoded and, when it is a request, run on the board.
// Nothing may crash; a frame refused never reaches the bus; every reply says what the kernel's
// ioctl would return; and, unless a request mangles the protocol, the bus ends with a STOP.
//
// Input: a chunk-size byte (1 + its value: how many bytes arrive at a time), then the stream.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <variant>

#include "i2cdev/adapter.h"
#include "i2cdev/protocol.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/open.h"
#include "tolvik/wire/monitor.h"

namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "request_fuzz: %s\n", what);
  std::abort();
}

// The bytes a request reads: kept small, so that each input runs quickly.
// Whether a request mangles the protocol, as I2C_FUNC_PROTOCOL_MANGLING lets it: a direction bit
// sent inverted, reads without acknowledges, a message without its START. A chip may then be
// left holding SDA, and the STOP be lost, on a kernel bus as here.
bool Mangles(const i2cdev::Request& request) {
  const auto* transfer = std::get_if<i2cdev::TransferRequest>(&request);
  if (transfer == nullptr) return false;
  constexpr uint16_t kMangling =
      tolvik::kReverseDirection | tolvik::kNoReadAck | tolvik::kIgnoreNak | tolvik::kNoStart;
  for (const tolvik::Message& m : transfer->messages) {
    if ((m.flags & kMangling) != 0) return true;
  }
  return false;
}

size_t ReadBytes(const i2cdev::Request& request) {
  const auto* transfer = std::get_if<i2cdev::TransferRequest>(&request);
  if (transfer == nullptr) return 0;
  size_t total = 0;
  for (const tolvik::Message& m : transfer->messages) total += m.data.size();
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = 1 + data[0];
  const std::span<const uint8_t> stream(data + 1, size - 1);
  tolvik::sim::BoardOptions options;
  options.devices = {{"expander", 0x20}, {"24c02", 0x50}, {"lm75", 0x48}};
  auto board = std::make_shared<tolvik::sim::Board>(options);
  tolvik::Bus bus = tolvik::sim::Open(board).value();
  i2cdev::Adapter adapter(bus);
  i2cdev::FrameReader reader;
  bool mangled = false;
  for (size_t at = 0; at < stream.size() && !reader.broken(); at += chunk) {
    const size_t n = std::min(chunk, stream.size() - at);
    std::memcpy(reader.Room(n).data(), stream.data() + at, n);
    reader.Took(n);
    while (const auto frame = reader.Next()) {
      std::variant<i2cdev::Request, int> request = i2cdev::DecodeRequest(frame->kind, frame->body);
      if (std::holds_alternative<int>(request)) {
        Require(std::get<int>(request) == EINVAL, "a refusal other than EINVAL");
        continue;
      }
      const i2cdev::Request& r = std::get<i2cdev::Request>(request);
      if (ReadBytes(r) > 1024) continue;
      // Retries as many as a client may ask for would try an absent address for hours.
      if (const auto* setting = std::get_if<i2cdev::SettingRequest>(&r);
          setting != nullptr && setting->kind == i2cdev::Kind::kRetries && setting->value > 8) {
        continue;
      }
      mangled = mangled || Mangles(r);
      const size_t before = board->monitor().transactions().size();
      const i2cdev::Reply reply = adapter.Handle(r);
      if (reply.result == -EINVAL) {
        Require(board->monitor().transactions().size() == before, "a refusal that reached the bus");
      }
      Require(reply.result >= -4095, "a result that is no errno");
      if (reply.result < 0) continue;
      if (std::holds_alternative<i2cdev::SmbusRequest>(r)) {
        Require(reply.data.size() == i2cdev::kSmbusDataBytes,
                "an SMBus reply without the data union");
      }
      if (const auto* transfer = std::get_if<i2cdev::TransferRequest>(&r)) {
        Require(static_cast<size_t>(reply.result) == transfer->messages.size(),
                "a transfer that did not do every message");
      }
    }
  }
  // Whatever was asked, short of mangling the protocol, the bus ends with a STOP.
  const auto& wire = board->monitor().transactions();
  Require(mangled || wire.empty() || wire.back().stopped, "the last transaction without its STOP");
  return 0;
}
