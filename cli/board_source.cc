#include "cli/board_source.h"

namespace cli {

tolvik::serial::PortStack Prepare(const Timing& timing, tolvik::sim::Board& board,
                                  tolvik::serial::Clock& call_clock) {
  board.SetCallTime(timing.real_time ? timing.call_us * 1000 : 0, call_clock);
  // In real time the chips' own times (an EEPROM's write cycle) are real time too.
  if (timing.real_time) board.time().KeepRealTime(tolvik::serial::SystemClock());
  return tolvik::serial::StackFor(timing.real_time ? timing.khz : 0, timing.skip_unchanged);
}

void BoardSource::StartTrace(std::ostream& out) {
  if (trace_real_) {
    board_.StartTrace(out, tolvik::serial::SystemClock());
  } else {
    board_.StartTrace(out);
  }
}

void BoardSource::SetTransactionObserver(tolvik::wire::Monitor::Observer observer) {
  if (!also_) return board_.SetTransactionObserver(std::move(observer));
  board_.SetTransactionObserver(
      [observer = std::move(observer), also = also_](const tolvik::wire::Transaction& transaction) {
        if (observer) observer(transaction);
        also(transaction);
      });
}

}  // namespace cli
