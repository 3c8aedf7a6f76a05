// Which addresses answer on the bus: a quick write (the address, then STOP) to each.
//   scan COM1        scan /dev/ttyUSB0        scan --sim (the simulated board)
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "tolvik/sim.h"

int main(int argc, char** argv) try {
  if (argc != 2) return std::fprintf(stderr, "usage: %s PORT|--sim\n", argv[0]), 2;
  const std::string port = argv[1];
  tolvik::Bus bus = port == "--sim"
                        ? tolvik::sim::Open(std::make_shared<tolvik::sim::Board>()).value()
                        : tolvik::Bus::Open(port).value();
  int found = 0;
  for (uint16_t address = 0x08; address <= 0x77; ++address) {
    const tolvik::Status answer = bus.WriteQuick(address);
    if (!answer && answer.error().code != ENXIO) answer.value();  // a fault, not an empty address
    if (answer) std::printf("found 0x%02x\n", address), ++found;
  }
  std::printf("%d device(s)\n", found);
} catch (const tolvik::BusError& error) {
  std::fprintf(stderr, "%s: %s\n", argv[0], error.error().message.c_str());
  return 1;
}
