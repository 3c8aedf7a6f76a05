// tolvik-timing: the bus timing of a real-time trace, held against the minimums the bus's
// parts are rated for.
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <string>

#include "cli/cli.h"
#include "cli/words.h"
#include "textio/text_out.h"
#include "timing/phases.h"
#include "tolvik/serial/bus_timing.h"

int main(int argc, char** argv) {
  // Ignoring SIGPIPE makes a write to a closed pipe fail instead of ending the process, so the
  // stream check after the flush reports it and exits with 2.
  std::signal(SIGPIPE, SIG_IGN);
  CLI::App app{
      "Reads a trace in real time (a value change dump with signals SCL and SDA, as the twins\n"
      "write with --trace-time real) and reports, for each phase of the bus, the shortest it\n"
      "found against the least the bus's parts are rated for: SCL high and low, START hold\n"
      "and set-up, STOP set-up, the bus free between a STOP and a START, and data set-up.\n"
      "Exit code 0 when every phase holds its minimum, 1 when one is too short, 2 when the\n"
      "trace cannot be read.",
      "tolvik-timing"};
  cli::AddVersion(app);
  std::string file = "-";
  int khz = 0;
  app.add_option("FILE", file, "the trace; - or nothing for standard input")->type_name("");
  app.add_option("--khz", khz,
                 "hold the trace against what the programs' --khz N\n"
                 "keeps (1 to 400) instead of standard mode's own minimums")
      ->type_name("N")
      ->check([](const std::string& value) -> std::string {
        // At most three characters, digits only: "+5", "-1" and "0400" are refused before
        // std::stoi, which therefore cannot throw or overflow here; "400" then passes the range
        // test and "401" fails it.
        const bool digits = !value.empty() && value.size() <= 3 &&
                            value.find_first_not_of("0123456789") == std::string::npos;
        if (digits && std::stoi(value) >= 1 && std::stoi(value) <= serial::kFastModeKhz) return "";
        return "expected 1 to 400, got " + cli::Quoted(value);
      });
  if (const std::optional<int> code = cli::Parse(app, argc, argv)) return *code;

  std::ifstream opened;
  if (file != "-") {
    opened.open(file);
    if (!opened) {
      textio::WriteStandardError("tolvik-timing: " + file + " cannot be read\n");
      return 2;
    }
  }
  // A file other than "-" was opened above and has already failed with exit 2 if unreadable.
  std::istream& in = file == "-" ? std::cin : opened;
  timing::BusTrace trace;
  if (const std::string error = timing::ReadVcd(in, trace); !error.empty()) {
    textio::WriteStandardError(
        "tolvik-timing: " + (file == "-" ? std::string("standard input") : file) + ": " + error +
        "\n");
    return 2;
  }
  // khz stays 0 only when --khz was not given, since the check refuses 0; any other value has
  // passed the range check above.
  const serial::BusTiming minimums = khz == 0 ? serial::kStandardMode : *serial::TimingForKhz(khz);
  const timing::Report report = timing::Check(timing::FindPhases(trace), minimums);
  // The heading names which minimums the report is held against, then Format's table follows.
  std::string text =
      (khz == 0 ? std::string("standard mode's minimums")
                : "the minimums for a clock of at most " + std::to_string(khz) + " kHz") +
      ", times in ns\n" + timing::Format(report);
  text += report.AllHold() ? "every phase holds its minimum\n" : "some phases are too short\n";
  std::cout << text << std::flush;
  // The flush comes first, so a failed write shows on std::cout here, giving exit 2, the same code
  // as an unreadable trace.
  if (!std::cout) {
    textio::WriteStandardError("tolvik-timing: writing to standard output failed\n");
    return 2;
  }
  // Exit 1 means the trace was read but at least one phase was shorter than its minimum.
  return report.AllHold() ? 0 : 1;
}
