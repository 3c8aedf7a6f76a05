// The chips every hobby and lab bus carries: an LM75-type sensor's temperature, then a page of a
// 24C02-type EEPROM written and read back, all with the SMBus calls. On --sim the board holds
// the two at the addresses this program expects (set up in code: tolvik/sim/options.h).
//   chips PORT|--sim        the sensor at 0x48, the EEPROM at 0x50
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tolvik/sim.h"

constexpr uint16_t kSensor = 0x48;
constexpr uint16_t kEeprom = 0x50;

int main(int argc, char** argv) try {
  if (argc != 2) return std::fprintf(stderr, "usage: %s PORT|--sim\n", argv[0]), 2;
  const std::string port = argv[1];
  tolvik::sim::BoardOptions board;
  board.devices = {{"lm75", kSensor}, {"24c02", kEeprom}};
  board.temperature = 21.5;
  tolvik::Bus bus = port == "--sim"
                        ? tolvik::sim::Open(std::make_shared<tolvik::sim::Board>(board)).value()
                        : tolvik::Bus::Open(port).value();

  // Register 0, the temperature: two bytes, most significant first, its top 9 bits in steps of
  // half a degree. Read as an I2C block, so that the bytes keep the chip's order.
  const std::vector<uint8_t> t = bus.ReadI2cBlockData(kSensor, 0x00, 2).value();
  const auto raw = static_cast<int16_t>(t[0] << 8 | t[1]);
  std::printf("temperature %.1f C\n", (raw >> 7) * 0.5);

  // One page of 8 bytes from word address 0x08, then the write cycle waited out: the chip
  // acknowledges nothing until it is done, so ask until it answers.
  const std::vector<uint8_t> page = {0x74, 0x6f, 0x6c, 0x76, 0x69, 0x6b, 0x21, 0x00};
  bus.WriteI2cBlockData(kEeprom, 0x08, page).value();
  int polls = 0;
  for (tolvik::Status answer = bus.WriteQuick(kEeprom); !answer; answer = bus.WriteQuick(kEeprom)) {
    if (answer.error().code != ENXIO || polls++ == 1000) answer.value();  // a fault, or for ever
  }
  std::printf("write cycle: %d polls unanswered\n", polls);
  const std::vector<uint8_t> back = bus.ReadI2cBlockData(kEeprom, 0x08, page.size()).value();
  std::printf("page at 0x08:");
  for (const uint8_t byte : back) std::printf(" %02x", byte);
  std::printf("\n%s\n", back == page ? "read back as written" : "NOT read back as written");
  return back == page ? 0 : 1;
} catch (const tolvik::BusError& error) {
  std::fprintf(stderr, "%s: %s\n", argv[0], error.error().message.c_str());
  return 1;
}
