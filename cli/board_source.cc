#include "cli/board_source.h"

namespace cli {

tolvik::serial::PortStack Prepare(const Timing& timing, tolvik::sim::Board& board,
                                  tolvik::serial::Clock& call_clock) {
  // In real time the converter's calls take their time for real on call_clock, and the chips'
  // own times (an EEPROM's write cycle) are the monotonic clock's; on steps the converter keeps
  // a time of its own, which only its calls and the waits for its status move.
  if (timing.real_time) {
    board.serial_converter().KeepRealTime(call_clock);
    board.time().KeepRealTime(tolvik::serial::SystemClock());
  }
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
