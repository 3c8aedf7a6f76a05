// The converter's four analog inputs in volts (0 to 4 V in 255 steps), all in one transfer: the
// control byte asks for channel 0 with auto-increment, then a read after a repeated START.
//   read_inputs COM1        read_inputs --sim [V0 V1 V2 V3] (the simulated board, its inputs)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tolvik/sim.h"
#include "tolvik/tolvik.h"

// Where the converter answers with its three address pins low, and the bit of its control
// byte that moves it on to the next input after each conversion read.
constexpr uint8_t kConverter = 0x48;
constexpr uint8_t kAutoIncrement = 0x04;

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
  // The result owns the port and the master borrows it: the result must outlive the master.
  const tolvik::serial::OpenResult opened = opener(port);
  if (!opened.ok()) {
    std::fprintf(stderr, "%s: %s\n", argv[0],
                 tolvik::serial::OpenFailureText(port, opened).c_str());
    return 1;
  }
  tolvik::bus::Master master(*opened.port);
  master.LineControl(tolvik::bus::kIdle);

  const uint8_t control = kAutoIncrement | 0;  // from channel 0 on
  // The first byte read is the conversion made before the read began: stale, so five bytes.
  const std::vector<tolvik::bus::Message> messages = {
      {.read = false, .address = kConverter, .length = 1, .data = {control}},
      {.read = true, .address = kConverter, .length = 5, .data = {}}};
  const tolvik::bus::TransferResult result = tolvik::bus::Transfer(master, messages);
  if (result.unanswered) {
    std::fprintf(stderr, "%s: the converter at 0x%02x does not answer\n", argv[0], kConverter);
    return 1;
  }
  if (const int error = opened.port->failure(); error != 0) {
    std::fprintf(stderr, "%s: %s\n", argv[0],
                 tolvik::serial::LossText(port, opened.device, error).c_str());
    return 1;
  }
  for (int input = 0; input < 4; ++input) {
    std::printf("input %d: %.2f V\n", input, result.read[1][1 + input] * 4.0 / 255.0);
  }
  return 0;
}
