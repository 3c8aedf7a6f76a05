#include "tolvik/sim/board.h"

#include <utility>

namespace tolvik::sim {

namespace {

// A chip whose address pins put it elsewhere: it answers at its own address, and to the chip
// itself every transaction it takes is at the address the model was made for.
class Relocated final : public Device {
 public:
  Relocated(Device& chip, uint8_t model_address, uint8_t address)
      : chip_(chip), model_address_(model_address), address_(address) {}

  bool Address(uint8_t address, bool read) override {
    return address == address_ && chip_.Address(model_address_, read);
  }
  bool ByteWritten(uint8_t byte) override { return chip_.ByteWritten(byte); }
  uint8_t ByteToSend() override { return chip_.ByteToSend(); }
  void AckReceived(bool ack) override { chip_.AckReceived(ack); }
  void Stopped() override { chip_.Stopped(); }

 private:
  Device& chip_;
  uint8_t model_address_;
  uint8_t address_;
};

void SetInputs(Converter& converter, const BoardOptions& options) {
  for (int channel = 0; channel < kConverterChannels; ++channel) {
    converter.SetInput(channel, options.ain[static_cast<size_t>(channel)]);
  }
}

}  // namespace

struct Board::Placed {
  Placed(const Placement& where, const BoardOptions& options)
      : placement(where), relocated(Chip(), ModelAddress(), where.address) {
    expander.SetHeldLow(options.pins_held_low);
    SetInputs(converter, options);
  }

  bool is_expander() const { return placement.kind == Placement::Kind::kExpander; }
  Device& Chip() { return is_expander() ? static_cast<Device&>(expander) : converter; }
  uint8_t ModelAddress() const { return is_expander() ? kExpanderAddress : kConverterAddress; }

  Placement placement;
  // Only the one of the placement's kind is on the bus.
  Expander expander;
  Converter converter;
  Relocated relocated;
  SlaveEngine engine{relocated};
};

Board::Board(const BoardOptions& options) : options_(options) {
  expander_.SetHeldLow(options.pins_held_low);
  SetInputs(converter_, options);
  adapter_.SetModemInputs(options.dsr, options.ring, options.dcd);
  adapter_.SetCtsWire(options.cts);
  // First, and before the monitor: the chips and the monitor start out on a bus that was held
  // before they were there to see it fall, as a program meets a bus another left hung.
  if (options.sda_held_clocks != 0) {
    sda_holder_ = std::make_unique<SdaHolder>(options.sda_held_clocks);
    adapter_.Attach(*sda_holder_);
  }
  if (options.devices.empty()) {
    if (options.expander_present) adapter_.Attach(expander_engine_);
    if (options.converter_present) adapter_.Attach(converter_engine_);
  }
  for (const Placement& placement : options.devices) {
    placed_.push_back(std::make_unique<Placed>(placement, options));
    adapter_.Attach(placed_.back()->engine);
  }
  adapter_.SetProbe(this);
}

Board::~Board() = default;

Expander* Board::ExpanderAt(uint8_t address) {
  if (options_.devices.empty()) {
    return options_.expander_present && address == kExpanderAddress ? &expander_ : nullptr;
  }
  for (const std::unique_ptr<Placed>& p : placed_) {
    if (p->placement == Placement{Placement::Kind::kExpander, address}) return &p->expander;
  }
  return nullptr;
}

Converter* Board::ConverterAt(uint8_t address) {
  if (options_.devices.empty()) {
    return options_.converter_present && address == kConverterAddress ? &converter_ : nullptr;
  }
  for (const std::unique_ptr<Placed>& p : placed_) {
    if (p->placement == Placement{Placement::Kind::kConverter, address}) return &p->converter;
  }
  return nullptr;
}

void Board::StartTrace(std::ostream& out) {
  trace_ = std::make_unique<wire::VcdWriter>(out, adapter_.levels());
}

void Board::StartTrace(std::ostream& out, tolvik::serial::Clock& clock) {
  trace_ = std::make_unique<wire::VcdWriter>(out, adapter_.levels(), clock);
}

void Board::SetTransactionObserver(std::function<void(const wire::Transaction&)> observer) {
  monitor_.SetTransactionObserver(std::move(observer));
}

void Board::BusChanged(bool scl, bool sda) { monitor_.BusChanged(scl, sda); }

void Board::CallDone(wire::Call call, const wire::LineLevels& lines) {
  monitor_.CallDone(call, lines);
  if (trace_) trace_->CallDone(call, lines);
}

}  // namespace tolvik::sim
