// The twins' --device KIND@ADDR: which chip of the board's table sits where its address pins put
// it. The values are read here; the board that holds them is built elsewhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tolvik/sim/board.h"
#include "tolvik/sim/options.h"

namespace cli {

// One value, "expander@0x21" or "converter@72": KIND as the board's table spells it (the
// names of tolvik::sim::ChipKinds()), ADDR a number as ReadNumber reads it, within the kind's
// addresses; for a kind that keeps a memory, "=FILE" after it loads the chip from FILE, which
// must hold exactly the chip's bytes, or be missing for an erased chip, and take a file by the
// rule of every file a program writes (wire/output_file.h), since the run leaves the chip's
// bytes in it (SaveChipFiles). Returns what is wrong, or "" when device holds it; on a refusal
// device is left as it was.
std::string ParseDevice(std::string_view value, tolvik::sim::Placement& device);

// Reads one more --device value onto devices, refusing one at an address an earlier value
// already took. On a refusal devices is left as it was.
std::string AddDevice(std::string_view value, std::vector<tolvik::sim::Placement>& devices);

// As the run ends: leaves each placed chip's memory in its file. Returns code, or 1 once it has
// said on standard error, "<program>: " before it, each file it could not write.
int SaveChipFiles(tolvik::sim::Board& board, std::string_view program, int code);

}  // namespace cli
