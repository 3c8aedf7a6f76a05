// A program of one's own on the installed library: the simulated board behind a port name, and
// one transfer on it (a byte written to the expander, its pins read back after a repeated START).
// It prints what the board's monitor saw on the wire, then the byte read.
#include <cstdio>
#include <vector>

#include "tolvik/sim.h"

int main() {
  tolvik::sim::Board board;
  tolvik::sim::PortWorld world(board.adapter());
  world.Place("COM1", tolvik::sim::PortWorld::Role::kBoard);
  tolvik::Result<tolvik::Bus> bus = tolvik::Bus::Open("COM1", world.Opener());
  if (!bus) return std::fprintf(stderr, "%s\n", bus.error().message.c_str()), 1;
  std::vector<tolvik::Message> messages = {tolvik::Message::Write(0x20, {0x5a}),
                                           tolvik::Message::Read(0x20, 1)};
  const tolvik::Result<size_t> done = bus->Transfer(messages);
  for (const tolvik::wire::Transaction& transaction : board.monitor().transactions()) {
    std::printf("%s\n", tolvik::wire::Format(transaction).c_str());
  }
  if (!done) return std::fprintf(stderr, "%s\n", done.error().message.c_str()), 1;
  std::printf("read 0x%02x\n", messages[1].data[0]);
  return 0;
}
