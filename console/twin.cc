#include "console/twin.h"

#include <memory>

#include "serial/port.h"
#include "sim/ports.h"

namespace tolvik {

std::string ParseTwinOptions(std::span<const std::string_view> args, TwinOptions& options) {
  return sim::ParseTwinArgs(args, "tolvik-sim", options);
}

std::string TwinUsage() {
  return "usage: tolvik-sim [options]\n"
         "Runs the tolvik demonstration on a simulated board: a port expander at 0x20 and an\n"
         "A/D and D/A converter at 0x48, behind the adapter on COM1. Press Enter between the\n"
         "stages; with standard input at its end it runs straight through.\n"
         "\n"
         "options (each also as --name=value):\n" +
         sim::OptionsUsage() +
         "  --trace FILE                 write the waveform of the whole run to FILE (VCD:\n"
         "                               SCL, SDA and the port lines, one step per call)\n"
         "  --log                        the decoded bus transactions on standard error, one\n"
         "                               line each, and the count of platform calls at the end\n"
         "  --help                       this text\n";
}

serial::Opener BoardOpener(sim::Board& board) {
  sim::PortWorld world(board.adapter());
  world.Place("COM1", sim::PortWorld::Role::kBoard);
  return world.Opener();
}

}  // namespace tolvik
