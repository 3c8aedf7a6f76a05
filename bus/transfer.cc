#include "tolvik/bus/transfer.h"

namespace bus {

namespace {

uint8_t AddressByte(uint8_t address, bool read) {
  return static_cast<uint8_t>((address << 1) | (read ? 1 : 0));
}

}  // namespace

TransferResult Transfer(Master& master, std::span<const Message> messages) {
  TransferResult result;
  master.I2CStart();
  for (size_t m = 0; m < messages.size(); ++m) {
    const Message& message = messages[m];
    if (m > 0) master.RepeatedStart();
    result.read.emplace_back();
    if (!master.WriteByte(AddressByte(message.address, message.read))) {
      result.unanswered = Unanswered{m, 0};
      break;
    }
    if (message.read) {
      std::vector<uint8_t>& bytes = result.read.back();
      for (uint16_t i = 0; i < message.length; ++i) {
        bytes.push_back(master.ReadByte());
        if (i + 1 < message.length) {
          master.MasterAck();
        } else {
          master.MasterNack();
        }
      }
      continue;
    }
    for (size_t i = 0; i < message.data.size(); ++i) {
      if (!master.WriteByte(message.data[i])) {
        result.unanswered = Unanswered{m, i + 1};
        break;
      }
    }
    if (result.unanswered) break;
  }
  master.I2CStop();
  return result;
}

bool QuickWrite(Master& master, uint8_t address) {
  master.I2CStart();
  const bool answered = master.WriteByte(AddressByte(address, false));
  master.I2CStop();
  return answered;
}

bool ReadProbe(Master& master, uint8_t address) {
  master.I2CStart();
  const bool answered = master.WriteByte(AddressByte(address, true));
  if (answered) {
    master.ReadByte();
    master.MasterNack();
  }
  master.I2CStop();
  return answered;
}

}  // namespace bus
