// The converter's four analog inputs in volts (0 to 4 V in 255 steps), in one I2C block read:
// the control byte 0x04 asks for channel 0 on with auto-increment, then five bytes are read,
// of which the first is the conversion made before the read began.
//   read_inputs COM1        read_inputs --sim [V0 V1 V2 V3] (the simulated board, its inputs)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tolvik/sim.h"

int main(int argc, char** argv) try {
  const bool on_board = argc >= 2 && std::string(argv[1]) == "--sim";
  if (argc != 2 && !(on_board && argc == 6)) {
    return std::fprintf(stderr, "usage: %s PORT|--sim [V0 V1 V2 V3]\n", argv[0]), 2;
  }
  tolvik::sim::BoardOptions options;
  for (int input = 0; on_board && input < 4 && argc == 6; ++input) {
    // The board's inputs span 0 to 4 V, as the converter's reference does.
    char* end = nullptr;
    const double volts = std::strtod(argv[2 + input], &end);
    if (end == argv[2 + input] || *end != '\0' || !(volts >= 0 && volts <= 4)) {
      return std::fprintf(stderr, "%s: input %d: expected 0 to 4 volts, got '%s'\n", argv[0], input,
                          argv[2 + input]),
             2;
    }
    options.ain[input] = volts;
  }
  tolvik::Bus bus = on_board
                        ? tolvik::sim::Open(std::make_shared<tolvik::sim::Board>(options)).value()
                        : tolvik::Bus::Open(argv[1]).value();
  const std::vector<uint8_t> codes = bus.ReadI2cBlockData(0x48, 0x04, 5).value();
  for (int input = 0; input < 4; ++input) {
    std::printf("input %d: %.2f V\n", input, codes[1 + input] * 4.0 / 255.0);
  }
} catch (const tolvik::BusError& error) {
  std::fprintf(stderr, "%s: %s\n", argv[0], error.error().message.c_str());
  return 1;
}
