// The slave side of the bus: one engine per device turns line changes into bus events, and the
// device sees whole bytes only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tolvik/wire/bus_watch.h"

namespace tolvik::sim {

// What a device on the bus does, byte by byte. The engine calls these at the moments a real
// slave has to decide, so a device never sees a bit or a clock edge.
class Device {
 public:
  virtual ~Device() = default;

  // Every address byte after a START. True takes the transaction and acknowledges it.
  virtual bool Address(uint8_t address, bool read) = 0;
  // A byte the master wrote, as its acknowledge bit begins. True acknowledges it.
  virtual bool ByteWritten(uint8_t byte) = 0;
  // At the trailing edge of the acknowledge clock that leads into a byte sent: the read
  // address's and each master acknowledge.
  virtual uint8_t ByteToSend() = 0;
  // The master's answer to a byte sent, at the trailing edge of its clock: true for an
  // acknowledge. Comes before the ByteToSend it leads into.
  virtual void AckReceived(bool /*ack*/) {}
  // A STOP while this device held the transaction.
  virtual void Stopped() {}
  // What a chip that keeps a memory holds (an EEPROM's bytes); empty for the others.
  virtual std::span<const uint8_t> memory() const { return {}; }

  // What a chip shows a person of itself beyond its bytes on the wire, for a view of the board:
  // only what its kind has.
  struct State {
    std::optional<size_t> counter = {};  // an address counter: the byte a read sends next
    std::optional<bool> busy = {};       // in an internal cycle that takes no command
    std::optional<double> celsius = {};  // what a sensor measures
  };
  virtual State state() const { return {}; }
};

class SlaveEngine {
 public:
  enum class State {
    kIdle,         // waiting for START
    kAddress,      // shifting in the address byte
    kAddressAck,   // pulling SDA low for the address
    kReceive,      // shifting in a byte the master writes
    kReceiveAck,   // answering that byte
    kTransmit,     // shifting out a byte the master reads
    kTransmitAck,  // listening for the master's answer
    kIgnore,       // not ours, or finished: only START and STOP matter
  };

  explicit SlaveEngine(Device& device) : device_(device) {}
  SlaveEngine(const SlaveEngine&) = delete;
  SlaveEngine& operator=(const SlaveEngine&) = delete;

  // The resolved bus after each change. The engine starts out seeing an idle bus.
  void Lines(bool scl, bool sda);
  // What this engine does to SDA: false pulls it low. Changes only while SCL is low.
  bool sda() const { return drive_; }
  State state() const { return state_; }

 private:
  // kRise or kFall by the time a state's handler sees it.
  using Edge = wire::BusEvent;

  void OnStart();
  void OnStop();
  void OnIdle(Edge edge);
  void OnAddress(Edge edge);
  void OnAddressAck(Edge edge);
  void OnReceive(Edge edge);
  void OnReceiveAck(Edge edge);
  void OnTransmit(Edge edge);
  void OnTransmitAck(Edge edge);
  void OnIgnore(Edge edge);

  void Shift();
  void BeginReceive();
  void BeginTransmit(uint8_t byte);
  void DriveBit();

  Device& device_;
  State state_ = State::kIdle;
  wire::BusWatch watch_;
  bool drive_ = true;
  bool read_ = false;   // direction of the transaction taken
  bool taken_ = false;  // this device answered the last address
  bool ack_ = false;    // our answer to the byte just received, or the master's to ours
  int bits_ = 0;        // bits clocked in the current byte
  uint8_t shift_ = 0;   // the byte coming in, or going out
};

}  // namespace tolvik::sim
