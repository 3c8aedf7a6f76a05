#include "tolvik/sim/board.h"

#include <utility>

#include "tolvik/sim/chips.h"

namespace tolvik::sim {

struct Board::Placed {
  Placed(const Placement& where, std::unique_ptr<Device> made)
      : placement(where), chip(std::move(made)), engine(*chip) {}

  Placement placement;
  std::unique_ptr<Device> chip;
  SlaveEngine engine;
};

namespace {

SerialConverterKind ConverterOf(const BoardOptions& options) {
  const SerialConverterKind* kind = FindSerialConverterKind(options.serial_converter);
  // A name no row has is refused where the options are read; made in code, it is the UART.
  if (kind == nullptr) kind = &SerialConverterKinds().front();
  return WithFigures(*kind, options.serial_call_ns, options.serial_status_ns);
}

}  // namespace

Board::Board(const BoardOptions& options)
    : options_(options), serial_converter_(adapter_, ConverterOf(options)) {
  expander_.SetHeldLow(options.pins_held_low);
  converter_.SetInputs(options.ain);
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
    // The board as it comes is two placements of the table's chips, watched as any others.
    if (options.expander_present) Watch({"expander", kExpanderAddress});
    if (options.converter_present) Watch({"converter", kConverterAddress});
  }
  for (const Placement& placement : options.devices) {
    // A kind no row has, an address its pins do not give, or one another chip has taken, is
    // refused where the options are read; made in code, such a chip is left off the board.
    const ChipKind* kind = FindChipKind(placement.kind);
    if (kind == nullptr || !kind->Holds(placement.address) || ChipAt(placement.address)) continue;
    placed_.push_back(std::make_unique<Placed>(placement, kind->make(placement, options, time_)));
    adapter_.Attach(placed_.back()->engine);
    Watch(placement);
  }
  adapter_.SetProbe(this);
  serial_converter_.Begin();
}

Board::~Board() = default;

void Board::Watch(const Placement& placement) {
  const ChipKind* kind = FindChipKind(placement.kind);
  if (kind != nullptr && kind->watch != nullptr) monitor_.Watch(kind->watch(placement));
}

Device* Board::ChipAt(uint8_t address) {
  for (const std::unique_ptr<Placed>& p : placed_) {
    if (p->placement.address == address) return p->chip.get();
  }
  return nullptr;
}

Expander* Board::ExpanderAt(uint8_t address) {
  if (options_.devices.empty()) {
    return options_.expander_present && address == kExpanderAddress ? &expander_ : nullptr;
  }
  return dynamic_cast<Expander*>(ChipAt(address));
}

Converter* Board::ConverterAt(uint8_t address) {
  if (options_.devices.empty()) {
    return options_.converter_present && address == kConverterAddress ? &converter_ : nullptr;
  }
  return dynamic_cast<Converter*>(ChipAt(address));
}

std::vector<const Placement*> Board::placed() const {
  std::vector<const Placement*> placements;
  for (const std::unique_ptr<Placed>& p : placed_) placements.push_back(&p->placement);
  return placements;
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
  time_.Called();
  monitor_.CallDone(call, lines);
  if (trace_) trace_->CallDone(call, lines);
}

}  // namespace tolvik::sim
