// The simulated board: the adapter, an 8-bit port expander at 0x20 and a four-input A/D and
// one-output D/A converter at 0x48 on a modelled bus, so that a program runs without hardware.
// Link tolvik::sim, or `pkg-config --cflags --libs tolvik-sim`.
//
//   auto board = std::make_shared<tolvik::sim::Board>();  // or Board(options): sim/options.h
//   tolvik::Bus bus = tolvik::sim::Open(board).value();
//   bus.WriteByte(0x20, 0xfe);                             // the expander's pin 0 goes low
//   // board->monitor() has seen every transaction: sim/monitor.h
//
// The options (sim/options.h) set up what the twins' command lines do: which chips and where,
// the converter's inputs, expander pins held low, the modem inputs, and the faults (SDA held
// low, a stuck CTS wire). A port that stops working, or one that is busy or missing, is a
// PortWorld's (sim/ports.h): the board under a port name, opened as a real port is.
#pragma once

#include "tolvik/sim/board.h"
#include "tolvik/sim/open.h"
#include "tolvik/sim/options.h"
#include "tolvik/sim/ports.h"
#include "tolvik/tolvik.h"
