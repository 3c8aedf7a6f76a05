#include "demo/transactions.h"

#include <algorithm>

#include "demo/devices.h"

namespace demo {

int WriteDevice(tolvik::bus::Master& master, uint8_t address, uint8_t control, uint8_t data) {
  master.I2CStart();
  int unanswered = master.WriteByte(static_cast<uint8_t>(address * 2)) ? 0 : 1;
  if (TakesControlByte(address) && !master.WriteByte(control)) ++unanswered;
  if (!master.WriteByte(data)) ++unanswered;
  master.I2CStop();
  return unanswered;
}

bool BeginRead(tolvik::bus::Master& master, uint8_t address) {
  master.I2CStart();
  const bool acknowledged = master.WriteByte(static_cast<uint8_t>(address * 2 + 1));
  if (SendsStaleByteFirst(address)) {
    master.ReadByte();
    master.MasterAck();
  }
  return acknowledged;
}

Reply ReadDevice(tolvik::bus::Master& master, uint8_t address, int32_t count, ReadSlots slots) {
  Reply reply;
  reply.unanswered = BeginRead(master, address) ? 0 : 1;
  if (count <= 1) {
    reply.value = master.ReadByte();
    master.MasterNack();
    master.I2CStop();
    return reply;
  }
  const int n = std::min(count, kReadBufferSlots);
  for (int k = 1; k <= n; ++k) {
    slots[k - 1] = master.ReadByte();
    master.MasterAck();
    tolvik::bus::Master::Pause(1);
  }
  // Only a byte that is not acknowledged ends a read, so one more is clocked and dropped.
  master.ReadByte();
  master.MasterNack();
  master.I2CStop();
  return reply;
}

uint8_t SetBit(uint8_t value, uint8_t bit) {
  return bit > 7 ? value : static_cast<uint8_t>(value | (1u << bit));
}

uint8_t ClearBit(uint8_t value, uint8_t bit) {
  return bit > 7 ? value : static_cast<uint8_t>(value & ~(1u << bit));
}

}  // namespace demo
