// tolvik: the master of an I2C bus on three lines of an RS-232 port, through a passive adapter
// (DTR drives SDA, the break state drives SCL, CTS senses SDA). Include this first, and link
// tolvik::bus (find_package(tolvik CONFIG)) or `pkg-config --cflags --libs tolvik`.
//
// How to start: open a port by name (COM1 is /dev/ttyS0, or any /dev/ path) behind the timing
// floor of a 100 kHz bus, release both lines, and make transactions; each byte's answer comes
// back.
//
//   tolvik::bus::Session session(tolvik::serial::Stacked(tolvik::serial::OpenTty,
//   tolvik::serial::StackFor(100, false))); if (!session.Open("COM1")) return
//   Fail(session.Failure());  // one line, for a person session.Idle(); tolvik::bus::Master master
//   = session.master(); const tolvik::bus::Message write{.address = tolvik::bus::kExpanderAddress,
//   .length = 1, .data = {0xfe}}; const tolvik::bus::Message read{.read = true, .address =
//   tolvik::bus::kExpanderAddress, .length = 1}; const std::vector<tolvik::bus::Message> messages =
//   {write, read};  // a repeated START between const tolvik::bus::TransferResult result =
//   tolvik::bus::Transfer(master, messages);
//   // result.unanswered: the byte no device acknowledged; result.read[1]: the byte read.
//   if (!session.Loss().empty()) return Fail(session.Loss());  // the port stopped working
//
// To try a program without hardware, open the simulated board instead: tolvik/sim.h.
#pragma once

#include "tolvik/bus/devices.h"
#include "tolvik/bus/lines.h"
#include "tolvik/bus/master.h"
#include "tolvik/bus/session.h"
#include "tolvik/bus/transfer.h"
#include "tolvik/serial/bus_timing.h"
#include "tolvik/serial/opener.h"
#include "tolvik/serial/port.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/serial/timing_floor.h"
#include "tolvik/serial/tty_port.h"
