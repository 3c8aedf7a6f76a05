#include "sim/board.h"

#include <utility>

namespace sim {

Board::Board(const BoardOptions& options) : options_(options) {
  expander_.SetHeldLow(options.pins_held_low);
  for (int channel = 0; channel < kConverterChannels; ++channel) {
    converter_.SetInput(channel, options.ain[static_cast<size_t>(channel)]);
  }
  adapter_.SetModemInputs(options.dsr, options.ring, options.dcd);
  if (options.expander_present) adapter_.Attach(expander_engine_);
  if (options.converter_present) adapter_.Attach(converter_engine_);
  adapter_.SetProbe(this);
}

void Board::StartTrace(std::ostream& out) {
  trace_ = std::make_unique<VcdWriter>(out, adapter_.levels());
}

void Board::StartTrace(std::ostream& out, serial::Clock& clock) {
  trace_ = std::make_unique<VcdWriter>(out, adapter_.levels(), clock);
}

void Board::SetTransactionObserver(std::function<void(const Transaction&)> observer) {
  monitor_.SetTransactionObserver(std::move(observer));
}

void Board::BusChanged(bool scl, bool sda) { monitor_.BusChanged(scl, sda); }

void Board::CallDone(Call call, const LineLevels& lines) {
  monitor_.CallDone(call, lines);
  if (trace_) trace_->CallDone(call, lines);
}

}  // namespace sim
