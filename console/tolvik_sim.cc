#include "console/tolvik_sim.h"

#include "cli/command_line.h"
#include "cli/run_options.h"

namespace console {

namespace {

// The command line, its options writing into options.
void Describe(cli::CommandLine& line, TwinOptions& options) {
  cli::AddBoardOptions(line, options.board);
  cli::AddTwinRunOptions(line, options);
}

constexpr char kProgram[] = "tolvik-sim";
constexpr char kAbout[] =
    "Runs the tolvik demonstration on a simulated board: a port expander at 0x20 and an\n"
    "A/D and D/A converter at 0x48, behind the adapter on COM1. Press Enter between the\n"
    "stages; with standard input at its end it runs straight through. Each option also\n"
    "takes the form --name=value.";

}  // namespace

std::string ParseTwinOptions(std::span<const std::string_view> args, TwinOptions& options) {
  return cli::ReadOptions(kProgram, kAbout, Describe, args, options);
}

std::string TwinUsage() { return cli::OptionsHelp<TwinOptions>(kProgram, kAbout, Describe); }

}  // namespace console
