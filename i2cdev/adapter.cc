#include "i2cdev/adapter.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace i2cdev {

namespace {

using tolvik::bus::SmbusData;
using tolvik::bus::SmbusDirection;
using tolvik::bus::SmbusSize;

// Whether a failure is the first address going unanswered, which the bit-banging algorithm
// tries again, after a STOP and a START, before it gives up (try_address): nothing else has
// gone over the wire yet, so running the whole transaction again is that same retry.
bool FirstAddressUnanswered(const tolvik::Error& error) {
  return error.code == tolvik::kAddressNotAcknowledged && error.at &&
         *error.at == tolvik::Position{0, 0};
}

// What the kernel's I2C_SMBUS takes (i2cdev_ioctl_smbus): a size it knows, a direction.
bool KnownSize(uint32_t size) { return size <= static_cast<uint32_t>(SmbusSize::kI2cBlockData); }

}  // namespace

Reply Adapter::Handle(const Request& request) {
  cut_.reset();
  if (const auto* transfer = std::get_if<TransferRequest>(&request)) return Transfer(*transfer);
  if (const auto* smbus = std::get_if<SmbusRequest>(&request)) return Smbus(*smbus);
  const auto& setting = std::get<SettingRequest>(request);
  if (setting.kind == Kind::kRetries) {
    if (setting.value > INT_MAX) return Reply{-EINVAL, {}};
    retries_ = setting.value;
  } else {
    if (setting.value > INT_MAX / 10) return Reply{-EINVAL, {}};
    timeout_ = setting.value;
  }
  return Reply{0, {}};
}

bool Adapter::TryAgain(uint64_t attempt, const tolvik::Error& error) const {
  return attempt < retries_ && FirstAddressUnanswered(error) && !(stop_ && stop_());
}

Reply Adapter::Transfer(const TransferRequest& request) {
  std::vector<tolvik::Message> messages = request.messages;
  const bool retry = (messages.empty() || (messages.front().flags & tolvik::kIgnoreNak) == 0);
  for (uint64_t attempt = 0;; ++attempt) {
    tolvik::Result<size_t> done = bus_.Transfer(messages, stop_asked_);
    if (!done && done.error().code == tolvik::kStopped) {
      cut_ = Cut{done.error().at.value_or(tolvik::Position{messages.size(), 0}), messages};
    }
    if (!done && retry && TryAgain(attempt, done.error())) continue;
    if (!done) return Reply{-done.error().code, {}};
    Reply reply{static_cast<int32_t>(*done), {}};
    for (const tolvik::Message& m : messages) {
      if (!m.read()) continue;
      const auto length = static_cast<uint16_t>(m.data.size());
      const auto* bytes = reinterpret_cast<const uint8_t*>(&length);
      reply.data.insert(reply.data.end(), bytes, bytes + sizeof(length));
      reply.data.insert(reply.data.end(), m.data.begin(), m.data.end());
    }
    return reply;
  }
}

Reply Adapter::Smbus(const SmbusRequest& request) {
  if (!KnownSize(request.size) || request.read_write > 1) return Reply{-EINVAL, {}};
  const auto size = static_cast<SmbusSize>(request.size);
  const auto direction = static_cast<SmbusDirection>(request.read_write);
  // The kernel's own flags of a client: the 10-bit address and the PEC, nothing else.
  const uint16_t flags = request.flags & (tolvik::kTenBit | tolvik::bus::kSmbusPec);
  SmbusData data;
  data.byte = request.data[0];
  data.word = static_cast<uint16_t>(request.data[0] | (request.data[1] << 8));
  std::memcpy(data.block.data(), request.data.data(), kSmbusDataBytes);
  SmbusSize run = size;
  // The old I2C block size is the new one, reading 32 bytes.
  if (size == SmbusSize::kI2cBlockBroken) {
    run = SmbusSize::kI2cBlockData;
    if (direction == SmbusDirection::kRead) data.block[0] = tolvik::kMaxBlock;
  }
  const SmbusData given = data;
  for (uint64_t attempt = 0;; ++attempt) {
    data = given;
    const tolvik::Status status =
        bus_.Smbus(request.address, flags, direction, request.command, run, data, stop_asked_);
    if (!status && status.error().code == tolvik::kStopped) {
      cut_ = Cut{status.error().at.value_or(tolvik::Position{}), {}};
    }
    if (!status && TryAgain(attempt, status.error())) continue;
    if (!status) return Reply{-status.error().code, {}};
    break;
  }
  Reply reply{0, std::vector<uint8_t>(request.data.begin(), request.data.end())};
  switch (run) {
    case SmbusSize::kByte:
    case SmbusSize::kByteData:
      reply.data[0] = data.byte;
      break;
    case SmbusSize::kWordData:
    case SmbusSize::kProcessCall:
      reply.data[0] = static_cast<uint8_t>(data.word & 0xff);
      reply.data[1] = static_cast<uint8_t>(data.word >> 8);
      break;
    case SmbusSize::kQuick:
      break;
    default:
      std::memcpy(reply.data.data(), data.block.data(), kSmbusDataBytes);
      break;
  }
  return reply;
}

}  // namespace i2cdev
