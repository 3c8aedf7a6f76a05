// Where a command's transactions go: the adapter on a port, or a bus that tolvik-i2cd serves.
// Either way a transaction is the request a Linux program hands /dev/i2c-N, and its answer the
// one the kernel gives, so that a command does on both exactly what the Linux I2C tools do on
// the kernel's bus: the same calls, the same retries, the same errno values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "i2cdev/adapter.h"
#include "i2cdev/protocol.h"
#include "tolvik/bus.h"
#include "tolvik/bus/transfer.h"

namespace tool {

class Link {
 public:
  virtual ~Link() = default;
  // One request, whole: the result as the ioctl returns it (>= 0, or -errno) and its data. A
  // bus found held low (EBUSY: SDA low before the START, nothing sent) ends the command with
  // AdapterFault: every byte on it would seem acknowledged, every address answered.
  i2cdev::Reply Handle(const i2cdev::Request& request);
  // What I2C_FUNCS says of the bus.
  virtual uint64_t functionality() const = 0;
  // The adapter's bus itself, on a port; nullptr on a served bus.
  virtual tolvik::Bus* bus() { return nullptr; }

 protected:
  virtual i2cdev::Reply Exchange(const i2cdev::Request& request) = 0;
};

// Thrown by a link on a port whose adapter fails its test, before anything is sent: what is
// wrong, in the tool's words (no "Error: ", no newline).
struct AdapterFault {
  std::string text;
};

// Thrown by a link on a port that stopped working (a USB converter pulled out), after the
// request under way: nothing it answers from then on is the bus's.
struct PortLost {};

// The adapter on a port, tested before the first request goes out (AdapterFault), each request
// run as the kernel's bit-banging adapter runs it. A stop asked for between the bytes of a
// request ends it there, the bus idle, and the command with CutShort (tool/command.h).
class BusLink final : public Link {
 public:
  BusLink(tolvik::Bus& bus, tolvik::bus::StopAsked stop_asked = {});
  uint64_t functionality() const override { return i2cdev::kFunctionality; }
  tolvik::Bus* bus() override { return &bus_; }

 private:
  i2cdev::Reply Exchange(const i2cdev::Request& request) override;
  tolvik::Bus& bus_;
  tolvik::bus::StopAsked stop_asked_;
  i2cdev::Adapter adapter_;
  bool tested_ = false;
};

// A bus tolvik-i2cd serves, its socket connected and its hello read (i2cdev::Connect).
class ServedLink final : public Link {
 public:
  ServedLink(int fd, uint64_t functionality) : fd_(fd), functionality_(functionality) {}
  ~ServedLink() override;
  ServedLink(const ServedLink&) = delete;
  ServedLink& operator=(const ServedLink&) = delete;
  uint64_t functionality() const override { return functionality_; }

 private:
  i2cdev::Reply Exchange(const i2cdev::Request& request) override;
  int fd_;
  uint64_t functionality_;
};

// The tool's own words for the bus's error, and for the adapter's faults, which check says as
// well.
std::string Said(const tolvik::Error& error);
extern const char kUnreadable[];
extern const char kCtsAlwaysOn[];
// What the tool says of a CTS that stays on, from the bus's measured text: kCtsAlwaysOn on a
// port whose status is fresh.
std::string CtsStuckOn(const std::string& measured, bool fresh);
// The adapter's test, made before a link's first request: what is wrong (nullopt: it passed).
// A bus that something holds low passes, so that recover can free it; its first transaction
// then finds it.
std::optional<std::string> AdapterProblem(tolvik::Bus& bus);

// What a transfer cut short had done, for standard error: where it stopped and the bytes read
// until then. messages are those sent, each read filled in as far as it went.
std::string CutText(std::span<const tolvik::Message> messages, const tolvik::Position& cut);

// The SMBus calls of a chip on a link, as the Linux I2C programs make them through libi2c:
// each returns what that call returns, the value read (>= 0) or -errno.
class Chip {
 public:
  Chip(Link& link, uint16_t address, bool pec = false)
      : link_(link), address_(address), pec_(pec) {}

  int WriteQuick(bool read_bit);
  int ReadByte();
  int WriteByte(uint8_t value);
  int ReadByteData(uint8_t command);
  int WriteByteData(uint8_t command, uint8_t value);
  int ReadWordData(uint8_t command);
  int WriteWordData(uint8_t command, uint16_t value);
  // The bytes go to values; the count read is returned.
  int ReadBlockData(uint8_t command, std::vector<uint8_t>& values);
  int WriteBlockData(uint8_t command, std::span<const uint8_t> values);
  // length 1 to 32; as libi2c, a length of 32 is asked with the old I2C block size.
  int ReadI2cBlockData(uint8_t command, uint8_t length, std::vector<uint8_t>& values);
  int WriteI2cBlockData(uint8_t command, std::span<const uint8_t> values);

 private:
  int Access(uint8_t read_write, uint8_t command, uint32_t size, i2cdev::SmbusBytes& data);

  Link& link_;
  uint16_t address_;
  bool pec_;
};

// I2C_RDWR: the messages as i2ctransfer hands them, each read filled in from the reply (a
// RECV_LEN read as long as it came back). The number of messages done, or -errno.
int Transfer(Link& link, std::vector<tolvik::Message>& messages);

}  // namespace tool
