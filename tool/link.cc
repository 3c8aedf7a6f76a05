/*
 * Carries a command's requests to a bus and turns what goes wrong into the exceptions a command
 * ends on. Link::Handle wraps each subclass's Exchange. BusLink tests the adapter once, before its
 * first request, runs each request through i2cdev::Adapter, and reports a lost port or a cut
 * transfer; ServedLink hands requests to a socket. Chip builds SMBus requests and Transfer builds
 * I2C_RDWR requests on top of Handle, each copying the reply's data back into the caller's
 * buffers.
 */
#include "tool/link.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "i2cdev/client.h"
#include "tolvik/error.h"
#include "tool/command.h"
#include "tool/numbers.h"

namespace tool {

using tolvik::Message;
using tolvik::Position;

namespace {

constexpr char kHeldLow[] =
    "SDA reads low with the bus idle, so nothing was sent: a device holds it (try 'tolvik-i2c "
    "recover'), it lacks its pull-up or is shorted to ground, or CTS never comes on; "
    "'tolvik-i2c check' says more";

}  // namespace

const char kUnreadable[] =
    "the port does not report its modem lines, so CTS cannot show SDA: the adapter needs a port "
    "(or USB converter) that has them";

const char kCtsAlwaysOn[] =
    "CTS following DTR: CTS stays on while DTR pulls SDA low: CTS does not sense SDA, or DTR "
    "does not reach it (check the adapter's CTS and DTR wiring; CTS always on)";

// A fresh status gets the fixed kCtsAlwaysOn text; otherwise the bus's own measurement is quoted
// along with the CDC ACM hint.
std::string CtsStuckOn(const std::string& measured, bool fresh) {
  if (fresh) return kCtsAlwaysOn;
  // Read for long on a port whose status may come late: a CDC ACM port is one whose driver
  // always says CTS on.
  return "CTS following DTR: " + measured +
         " (check the adapter's CTS and DTR wiring; a CDC ACM port, ttyACM, always reports CTS "
         "on: see docs/converters.md)";
}

std::string Said(const tolvik::Error& error) {
  // A port that stopped working is said by the program around the command, which sees the
  // port's failure.
  if (error.code == tolvik::kBusHeld) return kHeldLow;
  if (error.code == tolvik::kNoModemLines) return kUnreadable;
  return error.message;
}

std::optional<std::string> AdapterProblem(tolvik::Bus& bus) {
  // A bus held low passes the test, so that recover can free the bus, and the command's first
  // transaction finds it.
  const tolvik::Status tested = bus.TestAdapter();
  if (tested) return std::nullopt;
  const tolvik::Error& error = tested.error();
  // The bus gives ENODEV for a CTS that never goes off as for a port that is gone; only the
  // port knows which.
  if (error.code == tolvik::kPortFailed && bus.failure() == 0) {
    return CtsStuckOn(error.message, bus.status_timing().fresh);
  }
  return Said(error);
}

i2cdev::Reply Link::Handle(const i2cdev::Request& request) {
  i2cdev::Reply reply = Exchange(request);
  // Where every byte would read as acknowledged, nothing more is to be asked of the bus.
  if (reply.result == -tolvik::kBusHeld) throw AdapterFault{kHeldLow};
  return reply;
}

// adapter_ is built from bus_ and stop_asked_, which the class declares before it, so both are
// already set when it is constructed.
BusLink::BusLink(tolvik::Bus& bus, tolvik::bus::StopAsked stop_asked)
    : bus_(bus), stop_asked_(std::move(stop_asked)), adapter_(bus_, stop_asked_) {
  adapter_.AskStop(stop_asked_);
}

i2cdev::Reply BusLink::Exchange(const i2cdev::Request& request) {
  // tested_ is set before the test runs, so each link tests its adapter only once, whatever the
  // test throws. A port that has failed is reported as PortLost ahead of the adapter's problem.
  if (!tested_) {
    tested_ = true;
    if (std::optional<std::string> problem = AdapterProblem(bus_)) {
      if (bus_.failure() != 0) throw PortLost{};
      throw AdapterFault{*std::move(problem)};
    }
  }
  i2cdev::Reply reply = adapter_.Handle(request);
  // Checked after every request, so a reply from a port that has failed is never passed on.
  if (bus_.failure() != 0) throw PortLost{};
  if (const std::optional<i2cdev::Adapter::Cut>& cut = adapter_.cut()) {
    if (cut->messages.empty()) throw CutShort{""};
    std::string report = CutText(cut->messages, cut->at);
    // What was read is the person's, but not as a result: standard output is for whole ones.
    std::string read;
    // Collects the bytes read up to the cut: every read message before the cut one in full, and
    // from the cut one only its first at.byte bytes. For example, a cut at byte 3 of an 8-byte
    // read keeps 3 bytes of it.
    for (size_t m = 0; m < cut->messages.size() && m <= cut->at.message; ++m) {
      const Message& message = cut->messages[m];
      if (!message.read()) continue;
      const size_t got =
          m < cut->at.message ? message.data.size() : std::min(cut->at.byte, message.data.size());
      if (got > 0) read += BytesLine(std::span(message.data.data(), got));
    }
    // When nothing was read, the report ends in a bare newline.
    throw CutShort{report + (read.empty() ? "\n" : "; the bytes read until then:\n" + read)};
  }
  return reply;
}

// ServedLink owns the socket and closes it when destroyed; copying is deleted, so the socket is
// closed only once.
ServedLink::~ServedLink() { ::close(fd_); }

i2cdev::Reply ServedLink::Exchange(const i2cdev::Request& request) {
  return i2cdev::Exchange(fd_, request);
}

// Positions count messages from 0 and the text counts them from 1. For example, message 0 byte 2
// of a 4-byte write gives "the transfer was stopped after byte 2 of message 1 (4 bytes), which
// ended there with the STOP". A byte at or past the length means the stop came between messages.
std::string CutText(std::span<const Message> messages, const Position& cut) {
  const std::string stopped = "the transfer was stopped after ";
  const std::string message = "message " + std::to_string(cut.message + 1);
  if (cut.message >= messages.size()) return stopped + "its last message";
  const Message& cut_in = messages[cut.message];
  const size_t length = cut_in.data.size();
  if (cut.byte >= length) {
    return stopped + message + ", before message " + std::to_string(cut.message + 2) +
           ", with the STOP";
  }
  const std::string where = cut.byte == 0
                                ? "the address of " + message
                                : "byte " + std::to_string(cut.byte) + " of " + message + " (" +
                                      std::to_string(length) + (length == 1 ? " byte)" : " bytes)");
  return stopped + where + ", which ended there with " +
         (cut_in.read() ? "a not-acknowledge and the STOP" : "the STOP");
}

namespace {

// I2C_SMBUS_READ, I2C_SMBUS_WRITE and the sizes, as include/uapi/linux/i2c.h numbers them.
constexpr uint8_t kRead = 1;
constexpr uint8_t kWrite = 0;
constexpr uint32_t kQuick = 0;
constexpr uint32_t kByte = 1;
constexpr uint32_t kByteData = 2;
constexpr uint32_t kWordData = 3;
constexpr uint32_t kBlockData = 5;
constexpr uint32_t kI2cBlockBroken = 6;
constexpr uint32_t kI2cBlockData = 8;

}  // namespace

// data goes out with the request and comes back holding as many of the reply's bytes as fit.
// Success returns 0, so each caller takes its value from data.
int Chip::Access(uint8_t read_write, uint8_t command, uint32_t size, i2cdev::SmbusBytes& data) {
  i2cdev::SmbusRequest request;
  request.address = address_;
  request.flags = pec_ ? tolvik::bus::kSmbusPec : 0;
  request.read_write = read_write;
  request.command = command;
  request.size = size;
  request.data = data;
  const i2cdev::Reply reply = link_.Handle(request);
  if (reply.result < 0) return reply.result;
  std::copy_n(reply.data.begin(), std::min(reply.data.size(), data.size()), data.begin());
  return 0;
}

int Chip::WriteQuick(bool read_bit) {
  i2cdev::SmbusBytes data{};
  // The direction is the data: I2C_SMBUS_READ or I2C_SMBUS_WRITE in read_write.
  return Access(read_bit ? kRead : kWrite, 0, kQuick, data);
}

int Chip::ReadByte() {
  i2cdev::SmbusBytes data{};
  const int result = Access(kRead, 0, kByte, data);
  return result < 0 ? result : data[0];
}

int Chip::WriteByte(uint8_t value) {
  i2cdev::SmbusBytes data{};
  return Access(kWrite, value, kByte, data);
}

int Chip::ReadByteData(uint8_t command) {
  i2cdev::SmbusBytes data{};
  const int result = Access(kRead, command, kByteData, data);
  return result < 0 ? result : data[0];
}

int Chip::WriteByteData(uint8_t command, uint8_t value) {
  i2cdev::SmbusBytes data{};
  data[0] = value;
  return Access(kWrite, command, kByteData, data);
}

int Chip::ReadWordData(uint8_t command) {
  i2cdev::SmbusBytes data{};
  const int result = Access(kRead, command, kWordData, data);
  // The low byte comes first: data 0x34 then 0x12 gives 0x1234.
  return result < 0 ? result : data[0] | (data[1] << 8);
}

int Chip::WriteWordData(uint8_t command, uint16_t value) {
  i2cdev::SmbusBytes data{};
  data[0] = static_cast<uint8_t>(value & 0xff);
  data[1] = static_cast<uint8_t>(value >> 8);
  return Access(kWrite, command, kWordData, data);
}

int Chip::ReadBlockData(uint8_t command, std::vector<uint8_t>& values) {
  i2cdev::SmbusBytes data{};
  const int result = Access(kRead, command, kBlockData, data);
  if (result < 0) return result;
  // The reply's first byte is the count, capped at kMaxBlock, and the bytes follow it.
  const size_t count = std::min<size_t>(data[0], tolvik::kMaxBlock);
  values.assign(data.begin() + 1, data.begin() + 1 + count);
  return static_cast<int>(count);
}

int Chip::WriteBlockData(uint8_t command, std::span<const uint8_t> values) {
  i2cdev::SmbusBytes data{};
  // At most kMaxBlock bytes of values are sent, with the count placed ahead of them.
  const size_t count = std::min(values.size(), tolvik::kMaxBlock);
  data[0] = static_cast<uint8_t>(count);
  std::copy_n(values.begin(), count, data.begin() + 1);
  return Access(kWrite, command, kBlockData, data);
}

int Chip::ReadI2cBlockData(uint8_t command, uint8_t length, std::vector<uint8_t>& values) {
  i2cdev::SmbusBytes data{};
  // The requested length goes out in data[0], and the count read back is taken from data[0] too. A
  // length of 32 is sent with size 6 and any shorter one with size 8.
  length = std::min<uint8_t>(length, tolvik::kMaxBlock);
  data[0] = length;
  const int result =
      Access(kRead, command, length == tolvik::kMaxBlock ? kI2cBlockBroken : kI2cBlockData, data);
  if (result < 0) return result;
  const size_t count = std::min<size_t>(data[0], tolvik::kMaxBlock);
  values.assign(data.begin() + 1, data.begin() + 1 + count);
  return static_cast<int>(count);
}

int Chip::WriteI2cBlockData(uint8_t command, std::span<const uint8_t> values) {
  i2cdev::SmbusBytes data{};
  const size_t count = std::min(values.size(), tolvik::kMaxBlock);
  data[0] = static_cast<uint8_t>(count);
  std::copy_n(values.begin(), count, data.begin() + 1);
  return Access(kWrite, command, kI2cBlockData, data);
}

// messages is sent as the request, and each read message's data is replaced by what came back for
// it.
int Transfer(Link& link, std::vector<Message>& messages) {
  const i2cdev::Reply reply = link.Handle(i2cdev::TransferRequest{messages});
  if (reply.result < 0) return reply.result;
  // Each read's bytes, after their length, in the order of the reads.
  size_t at = 0;
  for (Message& message : messages) {
    if (!message.read()) continue;
    if (at + 2 > reply.data.size()) break;
    const size_t length = reply.data[at] | (reply.data[at + 1] << 8);
    at += 2;
    const size_t got = std::min(length, reply.data.size() - at);
    message.data.assign(reply.data.begin() + at, reply.data.begin() + at + got);
    at += got;
  }
  return reply.result;
}

}  // namespace tool
