// What the timing floor and the skipping of calls that change nothing do to the bus's speed,
// on the simulated board with each call taking as long as a given port's: bytes per second,
// calls per byte, and how near the floor comes to the clock it allows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tolvik/bus/master.h"
#include "tolvik/serial/bus_timing.h"
#include "tolvik/serial/clock.h"
#include "tolvik/serial/port_stack.h"
#include "tolvik/serial/skip_unchanged.h"
#include "tolvik/serial/timing_floor.h"
#include "tolvik/sim/board.h"

namespace {

// A board whose calls take call_ns each, behind the stack asked for, with the transaction
// open to the expander for writes (address 0x40) or reads (0x41).
class Rig {
 public:
  static constexpr int kBytesPerTransaction = 256;

  Rig(int64_t call_ns, bool floor, bool skip, bool read)
      : call_ns_(call_ns), floor_(floor), skip_(skip), read_(read) {
    Renew();
  }

  tolvik::bus::Master& master() { return *master_; }
  uint64_t calls() const { return done_calls_ + board_->monitor().calls().total(); }

  // One byte as a transfer clocks it: written and its acknowledge checked, or read and
  // acknowledged by the master.
  void Byte(uint8_t value) {
    if (read_) {
      benchmark::DoNotOptimize(master_->ReadByte());
      master_->MasterAck();
    } else {
      master_->WriteByte(value);
    }
  }

  // Ends the transaction and starts the next on a fresh board, so that nothing grows without
  // end; left out of the time by the caller.
  void Renew() {
    if (board_) {
      if (read_) {
        master_->ReadByte();
        master_->MasterNack();
      }
      master_->I2CStop();
      done_calls_ += board_->monitor().calls().total();
    }
    master_.reset();
    port_.reset();
    board_ = std::make_unique<tolvik::sim::Board>();
    board_->SetCallTime(call_ns_);
    tolvik::serial::PortStack stack;
    if (floor_) stack.floor = tolvik::serial::TimingForKhz(tolvik::serial::kStandardModeKhz);
    stack.skip_unchanged = skip_;
    port_ = std::make_unique<tolvik::serial::StackedPort>(
        std::make_unique<tolvik::serial::BorrowedPort>(board_->adapter()), stack);
    master_ = std::make_unique<tolvik::bus::Master>(*port_);
    master_->I2CStart();
    master_->WriteByte(read_ ? 0x41 : 0x40);
  }

 private:
  int64_t call_ns_;
  bool floor_;
  bool skip_;
  bool read_;
  std::unique_ptr<tolvik::sim::Board> board_;
  std::unique_ptr<tolvik::serial::Port> port_;
  std::unique_ptr<tolvik::bus::Master> master_;
  uint64_t done_calls_ = 0;
};

// Arguments: call time in us, floor (0/1), skip (0/1), read (0/1).
void BytesPerSecond(benchmark::State& state) {
  Rig rig(state.range(0) * 1000, state.range(1) != 0, state.range(2) != 0, state.range(3) != 0);
  int64_t bytes = 0;
  uint64_t calls = 0;
  for (auto _ : state) {
    const uint64_t before = rig.calls();
    // Values spread over the byte, so that a few iterations meet as many changes of SDA as a
    // long run does.
    rig.Byte(static_cast<uint8_t>(bytes * 173));
    calls += rig.calls() - before;
    if (++bytes % Rig::kBytesPerTransaction == 0) {
      state.PauseTiming();
      rig.Renew();
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(bytes);
  state.counters["calls_per_byte"] = static_cast<double>(calls) / static_cast<double>(bytes);
}

void AllStacks(benchmark::internal::Benchmark* b, int64_t call_us) {
  b->ArgNames({"call_us", "floor", "skip", "read"});
  for (int read = 0; read <= 1; ++read) {
    for (int floor = 0; floor <= 1; ++floor) {
      for (int skip = 0; skip <= 1; ++skip) b->Args({call_us, floor, skip, read});
    }
  }
  b->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BytesPerSecond)->Apply([](benchmark::internal::Benchmark* b) { AllStacks(b, 1); });
// A byte takes some 50 ms here: a few of them say enough.
BENCHMARK(BytesPerSecond)
    ->Apply([](benchmark::internal::Benchmark* b) { AllStacks(b, 1000); })
    ->Iterations(16)
    ->Unit(benchmark::kMillisecond);

// The calls of a byte inside an open transaction, over all 256 values: the mean, written and
// read, with and without the skip. Argument: skip (0/1).
void CallsPerByte(benchmark::State& state) {
  const bool skip = state.range(0) != 0;
  double written = 0;
  double read = 0;
  for (auto _ : state) {
    for (const bool reading : {false, true}) {
      Rig rig(0, false, skip, reading);
      if (reading) rig.Byte(0);  // each byte measured follows an acknowledge of the master's
      const uint64_t before = rig.calls();
      for (int v = 0; v < 256; ++v) rig.Byte(static_cast<uint8_t>(v));
      (reading ? read : written) = static_cast<double>(rig.calls() - before) / 256;
    }
  }
  state.counters["calls_per_written_byte"] = written;
  state.counters["calls_per_read_byte"] = read;
}
BENCHMARK(CallsPerByte)->ArgName("skip")->Arg(0)->Arg(1);

// The clock the floor gives at 100 kHz on a port whose calls take call_us each: SCL periods per
// second over bytes written or read (nine clocks each, the acknowledge's included), against
// the 100 kHz it allows. Where the calls inside one half of the clock take longer than its
// minimum, that half lasts as long as they do, and no floor can give the whole clock there.
// On a machine shared with other work a turn taken away in the middle of a phase makes that
// phase longer, and the mean shows it; the median byte shows the floor as it runs when nothing
// comes between. Arguments: call time in us, skip (0/1), read (0/1).
void FloorClock(benchmark::State& state) {
  Rig rig(state.range(0) * 1000, true, state.range(1) != 0, state.range(2) != 0);
  tolvik::serial::Clock& clock = tolvik::serial::SystemClock();
  std::vector<int64_t> lengths;
  int64_t bytes = 0;
  for (auto _ : state) {
    const int64_t begin = clock.Now();
    rig.Byte(static_cast<uint8_t>(bytes));
    lengths.push_back(clock.Now() - begin);
    if (++bytes % Rig::kBytesPerTransaction == 0) {
      state.PauseTiming();
      rig.Renew();
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(bytes);
  double total_ns = 0;
  for (const int64_t length : lengths) total_ns += static_cast<double>(length);
  const double mean_khz = static_cast<double>(bytes) * 9 * 1e6 / total_ns;
  state.counters["mean_scl_khz"] = mean_khz;
  state.counters["mean_of_100_khz"] = mean_khz / 100;
  std::nth_element(lengths.begin(), lengths.begin() + static_cast<ptrdiff_t>(lengths.size() / 2),
                   lengths.end());
  const double median_ns = static_cast<double>(lengths[lengths.size() / 2]);
  state.counters["median_scl_khz"] = 9 * 1e6 / median_ns;
  state.counters["median_of_100_khz"] = 9 * 1e6 / median_ns / 100;
}
BENCHMARK(FloorClock)
    ->ArgNames({"call_us", "skip", "read"})
    ->ArgsProduct({{0, 1, 3}, {0, 1}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
