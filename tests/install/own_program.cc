// A program of one's own on the installed library: the simulated board behind a port name, and
// one transfer on it (a byte written to the expander, its pins read back after a repeated START).
// It prints what the board's monitor saw on the wire, then the byte read.
#include <cstdio>
#include <vector>

#include "tolvik/sim.h"
#include "tolvik/tolvik.h"

int main() {
  tolvik::sim::Board board;
  tolvik::sim::PortWorld world(board.adapter());
  world.Place("COM1", tolvik::sim::PortWorld::Role::kBoard);
  tolvik::bus::Session session(world.Opener());
  if (!session.Open("COM1")) {
    std::fprintf(stderr, "%s\n", session.Failure().c_str());
    return 1;
  }
  session.Idle();
  tolvik::bus::Master master = session.master();
  const std::vector<tolvik::bus::Message> messages = {
      {.read = false, .address = 0x20, .length = 1, .data = {0x5a}},
      {.read = true, .address = 0x20, .length = 1, .data = {}}};
  const tolvik::bus::TransferResult result = tolvik::bus::Transfer(master, messages);
  for (const tolvik::sim::Transaction& transaction : board.monitor().transactions()) {
    std::printf("%s\n", tolvik::sim::Format(transaction).c_str());
  }
  if (result.unanswered) return 1;
  std::printf("read 0x%02x\n", result.read[1][0]);
  return 0;
}
