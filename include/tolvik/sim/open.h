// The bus on a simulated board, for a program to be tried without hardware:
//
//   auto board = std::make_shared<tolvik::sim::Board>();  // or Board(options): options.h
//   tolvik::Bus bus = tolvik::sim::Open(board).value();
//   // ... as on a real port; board->monitor() has seen every transaction.
//
// The bus shares the board, so either may go first. To meet the board under a port name, as
// a program that opens ports by name does (busy, missing and vanishing ports included), put
// it behind the devices of a PortWorld (ports.h) and open through its opener.
#pragma once

#include <memory>

#include "tolvik/bus.h"
#include "tolvik/error.h"
#include "tolvik/sim/board.h"

namespace tolvik::sim {

// The adapter is tested as on a real port (a board whose CTS wire is stuck fails it).
Result<Bus> Open(std::shared_ptr<Board> board);

}  // namespace tolvik::sim
