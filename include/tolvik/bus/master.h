// The I2C master over the three port lines: the line codes and the bus conditions built on
// them, written once for every program. It knows tolvik::serial::Port and nothing else, and each
// sequence returns what happened; what that means is the caller's to decide.
#pragma once

#include <cstdint>
#include <memory>

#include "tolvik/bus/lines.h"
#include "tolvik/serial/port.h"

namespace tolvik::bus {

// Cheap to make (a port shared costs a count of its owners), so callers make one per use.
class Master {
 public:
  // On a port someone else owns, which must outlive the master.
  explicit Master(tolvik::serial::Port& port) : port_(&port) {}
  // On a port it shares: the port lives as long as the master, or any copy of it, does. No
  // port is the null port.
  explicit Master(std::shared_ptr<tolvik::serial::Port> port);
  // A copy shares the port. There is no move: a master moved from is copied, so that it stays
  // on its port and keeps it.
  Master(const Master&) = default;
  Master& operator=(const Master&) = default;

  // The port under the lines, for its status word and its failure.
  tolvik::serial::Port& port() const { return *port_; }

  // Codes 0 to 3 set SCL and SDA; 4 senses SDA (true: high); 5, 6, 7 test DSR, RLSD, DCD.
  // Each test looks at its own flag; an unreadable status word reads SDA high and the others
  // off. Any other code does nothing and yields false.
  bool LineControl(uint8_t code);
  static void Pause(int32_t count);

  void I2CStart();
  // A START with no STOP before it, between the messages of one transfer.
  void RepeatedStart();
  void I2CStop();
  void MasterAck();
  void MasterNack();
  // True when a slave acknowledged the byte.
  bool WriteByte(uint8_t value);
  uint8_t ReadByte();

 private:
  std::shared_ptr<tolvik::serial::Port> shared_;  // empty for a port borrowed
  tolvik::serial::Port* port_;                    // never null
};

}  // namespace tolvik::bus
