// The converter's four analog inputs in volts (0 to 4 V in 255 steps), all in one transfer: the
// control byte asks for channel 0 with auto-increment, then a read after a repeated START.
//   read_inputs COM1        read_inputs --sim [V0 V1 V2 V3] (the simulated board, its inputs)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tolvik/sim.h"
#include "tolvik/tolvik.h"

int main(int argc, char** argv) {
  const bool on_board = argc >= 2 && std::string(argv[1]) == "--sim";
  if (argc != 2 && !(on_board && argc == 6)) {
    std::fprintf(stderr, "usage: %s PORT|--sim [V0 V1 V2 V3]\n", argv[0]);
    return 2;
  }
  std::string port = argv[1];
  std::unique_ptr<tolvik::sim::Board> board;
  std::unique_ptr<tolvik::sim::PortWorld> world;
  tolvik::serial::Opener opener =
      tolvik::serial::Stacked(tolvik::serial::OpenTty, tolvik::serial::StackFor(100, false));
  if (on_board) {
    tolvik::sim::BoardOptions options;
    for (int input = 0; input < 4 && argc == 6; ++input) {
      // The board's inputs span 0 to 4 V, as the converter's reference does.
      char* end = nullptr;
      const double volts = std::strtod(argv[2 + input], &end);
      if (end == argv[2 + input] || *end != '\0' || !std::isfinite(volts) || volts < 0 ||
          volts > 4) {
        std::fprintf(stderr, "%s: input %d: expected 0 to 4 volts, got '%s'\n", argv[0], input,
                     argv[2 + input]);
        return 2;
      }
      options.ain[input] = volts;
    }
    port = "COM1";
    board = std::make_unique<tolvik::sim::Board>(options);
    world = std::make_unique<tolvik::sim::PortWorld>(board->adapter());
    world->Place(port, tolvik::sim::PortWorld::Role::kBoard);
    opener = world->Opener();
  }
  tolvik::bus::Session session(opener);
  if (!session.Open(port)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], session.Failure().c_str());
    return 1;
  }
  session.Idle();
  tolvik::bus::Master master = session.master();

  const uint8_t control = tolvik::bus::kConverterAutoIncrement | 0;  // from channel 0 on
  // The first byte read is the conversion made before the read began: stale, so five bytes.
  const std::vector<tolvik::bus::Message> messages = {
      {.read = false, .address = tolvik::bus::kConverterAddress, .length = 1, .data = {control}},
      {.read = true, .address = tolvik::bus::kConverterAddress, .length = 5, .data = {}}};
  const tolvik::bus::TransferResult result = tolvik::bus::Transfer(master, messages);
  if (result.unanswered) {
    std::fprintf(stderr, "%s: the converter at 0x%02x does not answer\n", argv[0],
                 tolvik::bus::kConverterAddress);
    return 1;
  }
  if (const std::string loss = session.Loss(); !loss.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[0], loss.c_str());
    return 1;
  }
  for (int input = 0; input < 4; ++input) {
    std::printf("input %d: %.2f V\n", input, result.read[1][1 + input] * 4.0 / 255.0);
  }
  return 0;
}
