// tolvik: the master of an I2C bus on three lines of an RS-232 port, through a passive adapter
// (DTR drives SDA, the break state drives SCL, CTS senses SDA). Include this first, and link
// tolvik::bus (find_package(tolvik CONFIG)) or `pkg-config --cflags --libs tolvik`.
//
// How to start: open a port by name (COM1 is /dev/ttyS0, or any /dev/ path) behind the timing
// floor of a 100 kHz bus, release both lines, and make transactions; each byte's answer comes
// back. The port is the OpenResult's: keep it while a master is on it.
//
//   namespace bus = tolvik::bus;
//   namespace serial = tolvik::serial;
//   serial::Opener opener = serial::Stacked(serial::OpenTty, serial::StackFor(100, false));
//   serial::OpenResult opened = opener("COM1");
//   if (!opened.ok()) return Fail(serial::OpenFailureText("COM1", opened));  // for a person
//   bus::Master master(*opened.port);
//   master.LineControl(bus::kIdle);
//   // An expander at 0x20: its pins written, then read back.
//   const bus::Message write{.address = 0x20, .length = 1, .data = {0xfe}};
//   const bus::Message read{.read = true, .address = 0x20, .length = 1};
//   const std::vector<bus::Message> messages = {write, read};  // a repeated START between
//   const bus::TransferResult result = bus::Transfer(master, messages);
//   // result.unanswered: the byte no device acknowledged; result.read[1]: the byte read.
//   if (const int error = opened.port->failure(); error != 0) {  // the port stopped working
//     return Fail(serial::LossText("COM1", opened.device, error));
//   }
//
// To try a program without hardware, open the simulated board instead: tolvik/sim.h.
#pragma once

#include "tolvik/bus/lines.h"
#include "tolvik/bus/master.h"
#include "tolvik/bus/transfer.h"
#include "tolvik/serial/bus_timing.h"
#include "tolvik/serial/opener.h"
#include "tolvik/serial/port.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/serial/timing_floor.h"
#include "tolvik/serial/tty_port.h"
