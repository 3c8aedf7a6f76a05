// tolvik: the master of an I2C bus on three lines of an RS-232 port, through a passive adapter
// (DTR drives SDA, the break state drives SCL, CTS senses SDA). Include this, and link
// tolvik::bus (find_package(tolvik CONFIG)) or `pkg-config --cflags --libs tolvik`.
//
// Open a port by name (COM1 is /dev/ttyS0, or any /dev/ path) behind the timing floor of a
// 100 kHz bus, and use it as Linux's /dev/i2c-N is used: SMBus calls, or plain I2C messages.
// Each call returns its result or an error with Linux's errno (error.h), never a failure that
// looks like a result.
//
//   tolvik::Result<tolvik::Bus> bus = tolvik::Bus::Open("/dev/ttyUSB0");
//   if (!bus) return Fail(bus.error().message);              // one line, for a person
//   tolvik::Result<uint8_t> value = bus->ReadByteData(0x48, 0x01);
//   if (!value && value.error().code == ENXIO) ...           // no chip at 0x48
//   std::vector<tolvik::Message> messages = {tolvik::Message::Write(0x50, {0x00}),
//                                            tolvik::Message::Read(0x50, 16)};
//   bus->Transfer(messages).value();                         // throws tolvik::BusError
//   // messages[1].data: the 16 bytes read
//
// To try a program without hardware, open the simulated board instead: tolvik/sim.h.
#pragma once

#include "tolvik/bus.h"
#include "tolvik/bus/check.h"
#include "tolvik/bus/lines.h"
#include "tolvik/bus/master.h"
#include "tolvik/bus/smbus.h"
#include "tolvik/bus/transfer.h"
#include "tolvik/error.h"
#include "tolvik/message.h"
#include "tolvik/serial/bus_timing.h"
#include "tolvik/serial/opener.h"
#include "tolvik/serial/port.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/serial/timing_floor.h"
#include "tolvik/serial/tty_port.h"
