// A light running across the expander's eight pins: each pin pulled low in turn (an LED from
// the supply to the pin lights), and the pins read back in the same transfer, after a repeated
// START.
//   running_light COM1        running_light --sim (the simulated board)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tolvik/sim.h"
#include "tolvik/tolvik.h"

// Where the expander answers with its three address pins low.
constexpr uint8_t kExpander = 0x20;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PORT|--sim\n", argv[0]);
    return 2;
  }
  std::string port = argv[1];
  std::unique_ptr<tolvik::sim::Board> board;
  std::unique_ptr<tolvik::sim::PortWorld> world;
  tolvik::serial::Opener opener =
      tolvik::serial::Stacked(tolvik::serial::OpenTty, tolvik::serial::StackFor(100, false));
  if (port == "--sim") {
    port = "COM1";
    board = std::make_unique<tolvik::sim::Board>();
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

  for (int pin = 0; pin <= 8; ++pin) {
    // Pin 8 is none: every pin high again, every light off.
    const auto pins = static_cast<uint8_t>(~(1u << pin));
    const std::vector<tolvik::bus::Message> messages = {
        {.read = false, .address = kExpander, .length = 1, .data = {pins}},
        {.read = true, .address = kExpander, .length = 1, .data = {}}};
    const tolvik::bus::TransferResult result = tolvik::bus::Transfer(master, messages);
    if (result.unanswered) {
      std::fprintf(stderr, "%s: the expander at 0x%02x does not answer\n", argv[0], kExpander);
      return 1;
    }
    std::printf("wrote 0x%02x, pins read 0x%02x\n", pins, result.read[1][0]);
    // Slow enough to be seen on a real board; the simulated one has no one looking.
    if (!board) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  if (const int error = opened.port->failure(); error != 0) {
    std::fprintf(stderr, "%s: %s\n", argv[0],
                 tolvik::serial::LossText(port, opened.device, error).c_str());
    return 1;
  }
  return 0;
}
