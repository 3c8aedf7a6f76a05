#include "tolvik/bus/transfer.h"

namespace tolvik::bus {

namespace {

uint8_t AddressByte(uint8_t address, bool read) {
  return static_cast<uint8_t>((address << 1) | (read ? 1 : 0));
}

}  // namespace

TransferResult Transfer(Master& master, std::span<const Message> messages) {
  return Transfer(master, messages, StopAsked());
}

StoppableResult Transfer(Master& master, std::span<const Message> messages, const StopAsked& stop) {
  StoppableResult result;
  // Asked only where another byte would follow: after the transfer's last the STOP comes anyway.
  const auto stopping = [&](size_t message, size_t bytes, bool more) {
    if (!more || !stop || !stop()) return false;
    result.cut = Cut{message, bytes};
    return true;
  };
  master.I2CStart();
  for (size_t m = 0; m < messages.size(); ++m) {
    const Message& message = messages[m];
    const bool later_messages = m + 1 < messages.size();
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
        const bool last = i + 1 == message.length;
        // The chip sends on after an acknowledge; only a not-acknowledge makes it let go.
        if (last || stopping(m, bytes.size(), true)) {
          master.MasterNack();
          break;
        }
        master.MasterAck();
      }
      // After a read of nothing the chip is sending already: not a place to stop.
      if (result.cut || stopping(m, bytes.size(), later_messages && !bytes.empty())) break;
      continue;
    }
    if (stopping(m, 0, !message.data.empty() || later_messages)) break;
    for (size_t i = 0; i < message.data.size(); ++i) {
      if (!master.WriteByte(message.data[i])) {
        result.unanswered = Unanswered{m, i + 1};
        break;
      }
      if (stopping(m, i + 1, i + 1 < message.data.size() || later_messages)) break;
    }
    if (result.unanswered || result.cut) break;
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

}  // namespace tolvik::bus
