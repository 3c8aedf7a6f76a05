// One register of a chip, read and, given a value, written first, with the SMBus byte-data
// calls: the register's number written, then its byte read after a repeated START.
//   registers PORT|--sim ADDRESS REGISTER [VALUE]     registers COM1 0x48 0x40 0x99
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tolvik/sim.h"

int main(int argc, char** argv) try {
  if (argc != 4 && argc != 5) {
    return std::fprintf(stderr, "usage: %s PORT|--sim ADDRESS REGISTER [VALUE]\n", argv[0]), 2;
  }
  const std::string port = argv[1];
  const auto number = [&](const char* text, unsigned long most) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || value > most) {
      std::fprintf(stderr, "%s: '%s' is no number from 0 to 0x%lx\n", argv[0], text, most);
      std::exit(2);
    }
    return value;
  };
  const auto address = static_cast<uint16_t>(number(argv[2], 0x7f));
  const auto reg = static_cast<uint8_t>(number(argv[3], 0xff));
  tolvik::Bus bus = port == "--sim"
                        ? tolvik::sim::Open(std::make_shared<tolvik::sim::Board>()).value()
                        : tolvik::Bus::Open(port).value();
  if (argc == 5)
    bus.WriteByteData(address, reg, static_cast<uint8_t>(number(argv[4], 0xff))).value();
  std::printf("0x%02x\n", bus.ReadByteData(address, reg).value());
} catch (const tolvik::BusError& error) {
  std::fprintf(stderr, "%s: %s\n", argv[0], error.error().message.c_str());
  return 1;
}
