// Each converter the board models, in real time: the bytes per second the bus writes and reads
// on it, against the limit its calls set (each call's own time, and each status read's wait
// for the status to follow the change before it), as a ratio. What the bus adds beyond the
// converter's own calls and waits shows as a ratio below 1.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "tolvik/bus/check.h"
#include "tolvik/bus/lines.h"
#include "tolvik/bus/master.h"
#include "tolvik/serial/clock.h"
#include "tolvik/serial/status_hold.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/serial_converter.h"

namespace {

using tolvik::sim::SerialConverterKind;

// Arguments: the converter's row, read (0/1).
void ConverterBytes(benchmark::State& state) {
  const SerialConverterKind& kind =
      tolvik::sim::SerialConverterKinds()[static_cast<size_t>(state.range(0))];
  const bool read = state.range(1) != 0;
  state.SetLabel(kind.name);
  tolvik::serial::Clock& clock = tolvik::serial::SystemClock();
  tolvik::sim::Board board(tolvik::sim::BoardOptions{.serial_converter = kind.name});
  board.KeepRealTime(clock);
  tolvik::serial::StatusHold hold(board.adapter());
  tolvik::bus::Master master(hold);
  master.LineControl(tolvik::bus::kIdle);
  const tolvik::bus::CtsTest test = tolvik::bus::MeasureCtsFollowing(master);
  if (test.following != tolvik::bus::CtsFollowing::kFollows) {
    state.SkipWithError("the converter does not carry the bus");
    return;
  }
  hold.SetDelay(test.timing.hold);
  master.I2CStart();
  master.WriteByte(read ? 0x41 : 0x40);  // the expander
  const tolvik::wire::CallCounts before = board.monitor().calls();
  const int64_t held_before = hold.held();
  int64_t bytes = 0;
  const int64_t begin = clock.Now();
  for (auto _ : state) {
    if (read) {
      benchmark::DoNotOptimize(master.ReadByte());
      master.MasterAck();
    } else {
      master.WriteByte(static_cast<uint8_t>(bytes * 173));
    }
    ++bytes;
  }
  const double elapsed = static_cast<double>(clock.Now() - begin);
  const tolvik::wire::CallCounts after = board.monitor().calls();
  const auto made = [](uint64_t a, uint64_t b) { return static_cast<double>(a - b); };
  const double breaks =
      made(after.break_on, before.break_on) + made(after.break_off, before.break_off);
  const double dtrs = made(after.dtr_on, before.dtr_on) + made(after.dtr_off, before.dtr_off);
  const double reads = made(after.modem_status, before.modem_status);
  // The status waits are what the hold asked for: the rest of its delay after the change.
  const double limit = breaks * static_cast<double>(kind.break_ns) +
                       dtrs * static_cast<double>(kind.dtr_ns) +
                       reads * static_cast<double>(kind.read_ns) +
                       static_cast<double>(hold.held() - held_before);
  if (board.adapter().failure() != 0) {
    state.SkipWithError("the converter refuses break");
    return;
  }
  state.SetBytesProcessed(bytes);
  state.counters["bytes_per_s"] = static_cast<double>(bytes) * 1e9 / elapsed;
  state.counters["limit_bytes_per_s"] = static_cast<double>(bytes) * 1e9 / limit;
  state.counters["of_limit"] = limit / elapsed;
  state.counters["status_wait_us"] = static_cast<double>(test.timing.hold) / 1e3;
}

void EveryConverter(benchmark::internal::Benchmark* b) {
  b->ArgNames({"converter", "read"});
  const int64_t rows = static_cast<int64_t>(tolvik::sim::SerialConverterKinds().size());
  for (int64_t row = 0; row < rows; ++row) {
    for (int read = 0; read <= 1; ++read) b->Args({row, read});
  }
}

// A byte takes some 20 to 50 ms on a USB converter: a few say enough.
BENCHMARK(ConverterBytes)->Apply(EveryConverter)->Iterations(24)->UseRealTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
