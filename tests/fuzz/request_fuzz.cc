// Arbitrary bytes on the bus server's socket, as a client may send them: cut into frames as they
// arrive, in pieces of any size, each frame decoded and, when it is a request, run on the board.
// Nothing may crash; a frame refused never reaches the bus; every reply says what the kernel's
// ioctl would return; and what the monitor sees is whole transactions only.
//
// Input: a chunk-size byte (1 + its value: how many bytes arrive at a time), then the stream.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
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

void Require(bool holds) {
  if (!holds) std::abort();
}

// The bytes a request reads: kept small, so that each input runs quickly.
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
  for (size_t at = 0; at < stream.size() && !reader.broken(); at += chunk) {
    const size_t n = std::min(chunk, stream.size() - at);
    std::memcpy(reader.Room(n).data(), stream.data() + at, n);
    reader.Took(n);
    while (const auto frame = reader.Next()) {
      std::variant<i2cdev::Request, int> request = i2cdev::DecodeRequest(frame->kind, frame->body);
      if (std::holds_alternative<int>(request)) {
        Require(std::get<int>(request) == EINVAL);
        continue;
      }
      const i2cdev::Request& r = std::get<i2cdev::Request>(request);
      if (ReadBytes(r) > 1024) continue;
      const i2cdev::Reply reply = adapter.Handle(r);
      Require(reply.result >= -4095);
      if (reply.result < 0) continue;
      if (std::holds_alternative<i2cdev::SmbusRequest>(r)) {
        Require(reply.data.size() == i2cdev::kSmbusDataBytes);
      }
      if (const auto* transfer = std::get_if<i2cdev::TransferRequest>(&r)) {
        Require(static_cast<size_t>(reply.result) == transfer->messages.size());
      }
    }
  }
  // Whatever was asked, the bus ends each transaction with its STOP.
  const auto& wire = board->monitor().transactions();
  Require(wire.empty() || wire.back().stopped);
  return 0;
}
