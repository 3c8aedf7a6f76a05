// The simulated board: the adapter, an 8-bit port expander at 0x20 and a four-input A/D and
// one-output D/A converter at 0x48 on a modelled bus, so that a program runs without hardware.
// Link tolvik::sim, or `pkg-config --cflags --libs tolvik-sim`.
//
// The board's devices stand where the real ones would: give a PortWorld the board under a port
// name, and open that name as a real port is opened.
//
//   tolvik::sim::Board board;  // or tolvik::sim::Board board(options): other inputs, chips, faults
//   tolvik::sim::PortWorld world(board.adapter());
//   world.Place("COM1", tolvik::sim::PortWorld::Role::kBoard);
//   tolvik::serial::OpenResult opened = world.Opener()("COM1");
//   // ... as on a real port; board.monitor() has seen every transaction.
#pragma once

#include "tolvik/sim/board.h"
#include "tolvik/sim/ports.h"
#include "tolvik/tolvik.h"
