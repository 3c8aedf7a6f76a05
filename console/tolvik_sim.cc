#include "console/tolvik_sim.h"

#include <memory>
#include <utility>

#include "tolvik/serial/port.h"
#include "tolvik/sim/ports.h"
#include "twin/command_line.h"

namespace console {

namespace {

// The command line, its options writing into options.
void Describe(twin::CommandLine& line, TwinOptions& options) {
  twin::AddBoardOptions(line, options.board);
  twin::AddRunOptions(line, options.trace, options.log);
  twin::AddSkipUnchanged(line, options.timing.skip_unchanged);
  twin::AddTimingOptions(line, options.timing);
  twin::AddHelp(line, options.help);
}

constexpr char kProgram[] = "tolvik-sim";
constexpr char kAbout[] =
    "Runs the tolvik demonstration on a simulated board: a port expander at 0x20 and an\n"
    "A/D and D/A converter at 0x48, behind the adapter on COM1. Press Enter between the\n"
    "stages; with standard input at its end it runs straight through. Each option also\n"
    "takes the form --name=value.";

}  // namespace

std::string ParseTwinOptions(std::span<const std::string_view> args, TwinOptions& options) {
  return twin::ReadOptions(kProgram, kAbout, Describe, args, options);
}

std::string TwinUsage() { return twin::OptionsHelp<TwinOptions>(kProgram, kAbout, Describe); }

tolvik::serial::Opener BoardOpener(tolvik::sim::Board& board) {
  tolvik::sim::PortWorld world(board.adapter());
  world.Place("COM1", tolvik::sim::PortWorld::Role::kBoard);
  return world.Opener();
}

}  // namespace console
