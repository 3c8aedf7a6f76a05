// Which addresses answer on the bus: a quick write (the address, then STOP) to each.
//   scan COM1        scan /dev/ttyUSB0        scan --sim (the simulated board)
#include <cstdio>
#include <memory>
#include <string>

#include "tolvik/sim.h"
#include "tolvik/tolvik.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PORT|--sim\n", argv[0]);
    return 2;
  }
  std::string port = argv[1];
  // The board, when asked for, stands behind a port name as a real adapter would.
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

  int found = 0;
  for (int address = 0x08; address <= 0x77; ++address) {
    if (!tolvik::bus::QuickWrite(master, static_cast<uint8_t>(address))) continue;
    std::printf("found 0x%02x\n", address);
    ++found;
  }
  if (const int error = opened.port->failure(); error != 0) {
    std::fprintf(stderr, "%s: %s\n", argv[0],
                 tolvik::serial::LossText(port, opened.device, error).c_str());
    return 1;
  }
  std::printf("%d device(s)\n", found);
  return 0;
}
