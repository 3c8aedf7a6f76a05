// The console demonstration: the expander's output operations, the running light, and the
// main sequence from the running light to the ten LeesEnSchrijf rows.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "driver/i2cdriver1.h"
#include "tolvik/serial/opener.h"

namespace console {

// Set at the start of the analog output stage.
extern double OutputVoltage;

// Read-modify-write of the pin levels: a pin held low outside reads 0 and is written back 0.
void SetOutputBit(uint8_t bit);
void ClearOutputBit(uint8_t bit);
// Leaves bits 0 to 3 at 1 after walking a single 0 across them.
void RunningLight();

// What paces the run between stages; the program's own is an EnterWait on standard input.
using Wait = std::function<void()>;

// The driver's start-up: opens port (COMn or a /dev/ path) through the opener and, when it
// does not open, says so in one line on standard error, "<program>: " before the driver's
// reason, which names the port as given. The run goes on.
void StartUp(const tolvik::serial::Opener& opener, std::string_view program,
             std::string_view port = i2cdriver1::kDefaultPort);

// Everything after the start-up: the digital stages, then the analog ones, seven waits. A port
// that stops working does not stop the run (the sequence is what it shows), but is said once
// on standard error, "<program>: " before the driver's reason, at the next wait or the end.
void Demonstration(const Wait& wait);

// False when the port did not open or stopped working: a run on a dead port is a failure.
bool PortWorked();

}  // namespace console
