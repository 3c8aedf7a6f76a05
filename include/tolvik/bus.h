// The bus as a program of one's own holds it: one object that owns its port, opened by name
// behind the timing floor, with plain I2C transfers and every SMBus protocol, each returning its
// result or the error Linux would give for the same event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "tolvik/bus/check.h"
#include "tolvik/bus/master.h"
#include "tolvik/bus/smbus.h"
#include "tolvik/bus/transfer.h"
#include "tolvik/error.h"
#include "tolvik/message.h"
#include "tolvik/serial/opener.h"
#include "tolvik/serial/port.h"

namespace tolvik {

struct OpenOptions {
  // The timing floor holds every phase of the bus to its minimum at this speed, 1 to 400 kHz.
  int khz = 100;
  // Leave out the line calls that would set a line to the level it has.
  bool skip_unchanged = false;
};

class Bus {
 public:
  // A real port: COMn (COM1 is /dev/ttyS0) or a path under /dev/, behind the timing floor.
  static Result<Bus> Open(std::string_view name, const OpenOptions& options = {});
  // Through an opener of one's own (a stack of one's own, or the simulated board's).
  static Result<Bus> Open(std::string_view name, const serial::Opener& opener,
                          bool test_adapter = true);
  // On a port already open.
  static Result<Bus> On(std::unique_ptr<serial::Port> port, bool test_adapter = true);

  // The adapter's test, made by the opening unless it is asked not to be: the port's modem
  // lines must be readable (kNoModemLines) and, when SDA reads high, CTS must follow DTR
  // (kPortFailed). A bus held low passes, so that Recover can free it; every operation fails
  // with kBusHeld until then. It also measures how late the port's status follows its lines
  // (a converter that reports its status on its own, milliseconds late), and from then on no
  // status read that follows a line change is taken sooner than that after it.
  Status TestAdapter();
  // What the adapter's test (or Check) last measured of the port: its calls' time, how late its
  // status comes, and what each status read after a change waits.
  const bus::StatusTiming& status_timing() const;

  Bus(Bus&&) noexcept;
  Bus& operator=(Bus&&) noexcept;
  ~Bus();

  // Before each operation the bus is checked: both lines released and SDA read (kBusHeld when
  // low, with nothing clocked); the port's failure ends any operation (kPortFailed).

  // Plain I2C: the messages joined by repeated STARTs under one STOP; each read message's data
  // filled in. Returns the number of messages done.
  Result<size_t> Transfer(std::span<Message> messages,
                          const bus::StopAsked& stop = bus::StopAsked());

  // SMBus, as Linux's i2c_smbus_* functions. PEC on request for every protocol but quick and the
  // I2C block ones.
  void SetPec(bool on) { pec_ = on; }
  bool pec() const { return pec_; }
  // The address alone, with the write (false) or read (true) bit: whether a chip is there.
  Status WriteQuick(uint16_t address, bool read_bit = false);
  Result<uint8_t> ReadByte(uint16_t address);
  Status WriteByte(uint16_t address, uint8_t value);
  Result<uint8_t> ReadByteData(uint16_t address, uint8_t command);
  Status WriteByteData(uint16_t address, uint8_t command, uint8_t value);
  Result<uint16_t> ReadWordData(uint16_t address, uint8_t command);
  Status WriteWordData(uint16_t address, uint8_t command, uint16_t value);
  Result<uint16_t> ProcessCall(uint16_t address, uint8_t command, uint16_t value);
  // 1 to 32 bytes, the chip saying how many.
  Result<std::vector<uint8_t>> ReadBlockData(uint16_t address, uint8_t command);
  Status WriteBlockData(uint16_t address, uint8_t command, std::span<const uint8_t> bytes);
  Result<std::vector<uint8_t>> BlockProcessCall(uint16_t address, uint8_t command,
                                                std::span<const uint8_t> bytes);
  // length bytes, 1 to 32, the command written first.
  // A stop may end it between its bytes (kStopped), as it ends a transfer.
  Result<std::vector<uint8_t>> ReadI2cBlockData(uint16_t address, uint8_t command, size_t length,
                                                const bus::StopAsked& stop = bus::StopAsked());
  Status WriteI2cBlockData(uint16_t address, uint8_t command, std::span<const uint8_t> bytes);
  // Any SMBus transaction, as i2c-dev's I2C_SMBUS ioctl takes it (flags: kTenBit); a stop may
  // end it between its bytes, as it ends a transfer.
  Status Smbus(uint16_t address, uint16_t flags, bus::SmbusDirection direction, uint8_t command,
               bus::SmbusSize size, bus::SmbusData& data,
               const bus::StopAsked& stop = bus::StopAsked());

  // The adapter and the bus, line by line; and the bus clear (see tolvik/bus/check.h).
  bus::LineCheck Check();
  bus::Recovery Recover();

  // The lines themselves, for sequences of one's own. Valid as long as this bus; after one's own
  // sequences, leave the bus idle (both lines released).
  bus::Master& master();
  serial::Port& port();
  // The system error of the port's first failed call, 0 while it works; asking changes nothing.
  int failure() const;

 private:
  struct State;
  explicit Bus(std::unique_ptr<State> state);
  // Ok when an operation may start; see above.
  Status Ready();
  // Status reads wait as timing says from now on.
  void Follow(const bus::StatusTiming& timing);
  // An operation's end: the port's failure, if it failed on the way, in place of its result.
  Status Finish(Status status);

  std::unique_ptr<State> state_;
  bool pec_ = false;
};

}  // namespace tolvik
