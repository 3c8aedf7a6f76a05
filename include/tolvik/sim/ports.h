// The serial devices of a simulated machine, one world for every way a program meets them: the
// twins open their ports here, and libsimport answers the real programs' system calls from it,
// so that a port is busy, missing or gone for the same reason and at the same call either way.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tolvik/serial/opener.h"
#include "tolvik/serial/port.h"

namespace tolvik::sim {

class Board;

class PortWorld {
 public:
  enum class Role {
    kBoard,        // carries the board: its line calls reach the board's adapter
    kBusy,         // another process holds it: its lock is refused
    kMissing,      // no such device; so is every device given no role
    kDenied,       // the user may not open it
    kNotTerminal,  // opens, but is no terminal
  };

  // The system calls the real opener (tolvik::serial::OpenTty) and its port make on a device.
  enum class Call {
    kOpen,      // open
    kTerminal,  // isatty, and reading the terminal's settings
    kLock,      // flock(LOCK_EX | LOCK_NB)
    kLine,      // TIOCEXCL and the line ioctls
  };

  // Every port the world hands out forwards to adapter, which must outlive their calls.
  explicit PortWorld(tolvik::serial::Port& adapter);
  // The board behind the device board_port denotes (COMn, or a path under /dev/), as every
  // program that opens its port by name meets it, and every other device missing until
  // placed; with no name, the board hangs on no port yet. The board must outlive the calls.
  explicit PortWorld(Board& board, std::string_view board_port = {}, long vanish_after = 0);
  PortWorld(const PortWorld&) = delete;
  PortWorld& operator=(const PortWorld&) = delete;

  // Gives the device that name denotes (COMn, or a path under /dev/) a role in place of the one
  // it had. A board device given vanish_after goes away as a pulled-out USB converter does:
  // its vanish_after-th call (isatty, in an open, being the first) and every later one fail
  // with EIO. False when the name denotes no device.
  bool Place(std::string_view name, Role role, long vanish_after = 0);

  Role RoleOf(std::string_view device) const;

  // How the device answers a call: 0, or the system error the call fails with. Every call but
  // the open counts toward a vanishing device's end. Holding is not the device's own answer:
  // an in-process open keeps it here (Held), a process that shares devices with others keeps
  // it in a lock of its own.
  int Answer(std::string_view device, Call call);

  // Opens a port as the real opener does, call by call: exclusively, so that a second open
  // while the port is held is busy, as the real opener's lock makes it. The port forwards to
  // the adapter until its device has gone; its failure() then says EIO. The world's state
  // lives as long as the last port or opener does.
  tolvik::serial::OpenResult Open(std::string_view name);
  tolvik::serial::Opener Opener();

  // Whether the device that name denotes is held by a port of this world.
  bool Held(std::string_view name) const;
  // The names asked for, in order.
  const std::vector<std::string>& tried() const;
  // How many calls have failed because their device had gone.
  uint64_t vanished() const;

 private:
  struct State;
  class WorldPort;

  static tolvik::serial::OpenResult Open(const std::shared_ptr<State>& state,
                                         std::string_view name);

  std::shared_ptr<State> state_;
};

}  // namespace tolvik::sim
