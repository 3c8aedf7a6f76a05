#include "tolvik/sim/slave.h"

namespace tolvik::sim {

void SlaveEngine::Lines(bool scl, bool sda) {
  const Edge edge = watch_.Next(scl, sda);
  if (edge == wire::BusEvent::kNone) return;
  if (edge == wire::BusEvent::kStart) return OnStart();
  if (edge == wire::BusEvent::kStop) return OnStop();
  switch (state_) {
    case State::kIdle:
      OnIdle(edge);
      break;
    case State::kAddress:
      OnAddress(edge);
      break;
    case State::kAddressAck:
      OnAddressAck(edge);
      break;
    case State::kReceive:
      OnReceive(edge);
      break;
    case State::kReceiveAck:
      OnReceiveAck(edge);
      break;
    case State::kTransmit:
      OnTransmit(edge);
      break;
    case State::kTransmitAck:
      OnTransmitAck(edge);
      break;
    case State::kIgnore:
      OnIgnore(edge);
      break;
  }
}

void SlaveEngine::OnStart() {
  drive_ = true;
  taken_ = false;
  bits_ = 0;
  shift_ = 0;
  state_ = State::kAddress;
}

void SlaveEngine::OnStop() {
  drive_ = true;
  if (taken_) device_.Stopped();
  taken_ = false;
  state_ = State::kIdle;
}

void SlaveEngine::OnIdle(Edge) {}

void SlaveEngine::OnIgnore(Edge) {}

void SlaveEngine::Shift() {
  shift_ = static_cast<uint8_t>((shift_ << 1) | (watch_.sda() ? 1 : 0));
  ++bits_;
}

// The falling edge after START passes with no bits clocked; the eighth fall decides.
void SlaveEngine::OnAddress(Edge edge) {
  if (edge == Edge::kRise) {
    Shift();
    return;
  }
  if (bits_ < 8) return;
  read_ = (shift_ & 1) != 0;
  taken_ = device_.Address(static_cast<uint8_t>(shift_ >> 1), read_);
  if (!taken_) {
    state_ = State::kIgnore;
    return;
  }
  drive_ = false;
  state_ = State::kAddressAck;
}

// Entered on a fall, so the next fall ends the acknowledge clock.
void SlaveEngine::OnAddressAck(Edge edge) {
  if (edge == Edge::kRise) return;
  drive_ = true;
  if (read_) {
    BeginTransmit(device_.ByteToSend());
  } else {
    BeginReceive();
  }
}

void SlaveEngine::BeginReceive() {
  bits_ = 0;
  shift_ = 0;
  state_ = State::kReceive;
}

void SlaveEngine::OnReceive(Edge edge) {
  if (edge == Edge::kRise) {
    Shift();
    return;
  }
  if (bits_ < 8) return;
  ack_ = device_.ByteWritten(shift_);
  drive_ = !ack_;
  state_ = State::kReceiveAck;
}

void SlaveEngine::OnReceiveAck(Edge edge) {
  if (edge == Edge::kRise) return;
  drive_ = true;
  if (ack_) {
    BeginReceive();
  } else {
    state_ = State::kIgnore;
  }
}

void SlaveEngine::BeginTransmit(uint8_t byte) {
  bits_ = 0;
  shift_ = byte;
  state_ = State::kTransmit;
  DriveBit();
}

void SlaveEngine::DriveBit() { drive_ = ((shift_ >> (7 - bits_)) & 1) != 0; }

void SlaveEngine::OnTransmit(Edge edge) {
  if (edge == Edge::kRise) {
    ++bits_;
    return;
  }
  if (bits_ < 8) {
    DriveBit();
    return;
  }
  drive_ = true;  // the master answers in this bit
  state_ = State::kTransmitAck;
}

void SlaveEngine::OnTransmitAck(Edge edge) {
  if (edge == Edge::kRise) {
    ack_ = !watch_.sda();
    return;
  }
  device_.AckReceived(ack_);
  if (ack_) {
    BeginTransmit(device_.ByteToSend());
  } else {
    state_ = State::kIgnore;
  }
}

}  // namespace tolvik::sim
