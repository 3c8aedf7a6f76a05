// A light running across the expander's eight pins: each pin pulled low in turn (an LED from
// the supply to the pin lights), and the pins read back in the same transfer, after a repeated
// START.
//   running_light COM1        running_light --sim (the simulated board)
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tolvik/sim.h"

int main(int argc, char** argv) try {
  if (argc != 2) return std::fprintf(stderr, "usage: %s PORT|--sim\n", argv[0]), 2;
  const std::string port = argv[1];
  tolvik::Bus bus = port == "--sim"
                        ? tolvik::sim::Open(std::make_shared<tolvik::sim::Board>()).value()
                        : tolvik::Bus::Open(port).value();
  for (int pin = 0; pin <= 8; ++pin) {  // pin 8 is none: every light off again
    const auto pins = static_cast<uint8_t>(~(1u << pin));
    std::vector<tolvik::Message> messages = {tolvik::Message::Write(0x20, {pins}),
                                             tolvik::Message::Read(0x20, 1)};
    bus.Transfer(messages).value();
    std::printf("wrote 0x%02x, pins read 0x%02x\n", pins, messages[1].data[0]);
    if (port != "--sim") std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
} catch (const tolvik::BusError& error) {
  const bool absent = error.error().code == ENXIO;
  std::fprintf(stderr, "%s: %s\n", argv[0],
               absent ? "no expander answers at 0x20" : error.error().message.c_str());
  return 1;
}
