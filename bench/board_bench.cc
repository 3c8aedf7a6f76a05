// Platform calls per second through the bus code, alone and on the simulated board, and the
// calls each byte costs, counted by the board's monitor rather than by us.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>

#include "bench/loopback_port.h"
#include "demo/transactions.h"
#include "tolvik/bus/master.h"
#include "tolvik/sim/board.h"

namespace {

// The monitor keeps every transaction; a fresh board now and then keeps that from growing
// without end in a long run. The swap is left out of the time.
class BoardRig {
 public:
  static constexpr int64_t kTransactionsPerBoard = 512;

  BoardRig() { Renew(); }

  tolvik::bus::Master& master() { return *master_; }
  tolvik::sim::Board& board() { return *board_; }

  // Platform calls the board has seen, over every board of the run.
  uint64_t calls() const { return done_calls_ + board_->monitor().calls().total(); }

  void Next(benchmark::State& state) {
    if (++uses_ < kTransactionsPerBoard) return;
    state.PauseTiming();
    Renew();
    state.ResumeTiming();
  }

  void Renew() {
    if (board_) done_calls_ += board_->monitor().calls().total();
    master_.reset();
    board_ = std::make_unique<tolvik::sim::Board>();
    master_ = std::make_unique<tolvik::bus::Master>(board_->adapter());
    uses_ = 0;
  }

 private:
  std::unique_ptr<tolvik::sim::Board> board_;
  std::unique_ptr<tolvik::bus::Master> master_;
  uint64_t done_calls_ = 0;
  int64_t uses_ = 0;
};

void Report(benchmark::State& state, uint64_t calls, const char* per, int64_t count) {
  state.SetItemsProcessed(static_cast<int64_t>(calls));
  state.counters[per] = static_cast<double>(calls) / static_cast<double>(count);
}

// The bus code with nothing behind it: the ceiling any port could reach.
void BusAloneWriteDevice(benchmark::State& state) {
  bench::LoopbackPort port;
  tolvik::bus::Master master(port);
  uint8_t data = 0;
  for (auto _ : state) demo::WriteDevice(master, 0x20, 0, data++);
  Report(state, port.calls(), "calls_per_transaction", state.iterations());
}
BENCHMARK(BusAloneWriteDevice);

void BoardWriteDevice(benchmark::State& state) {
  BoardRig rig;
  const auto address = static_cast<uint8_t>(state.range(0));
  uint8_t data = 0;
  for (auto _ : state) {
    demo::WriteDevice(rig.master(), address, 0x40, data++);
    rig.Next(state);
  }
  Report(state, rig.calls(), "calls_per_transaction", state.iterations());
}
BENCHMARK(BoardWriteDevice)->Arg(0x20)->Arg(0x48);

// Address and count: one byte returned, or a buffer filled.
void BoardReadDevice(benchmark::State& state) {
  BoardRig rig;
  const auto address = static_cast<uint8_t>(state.range(0));
  const auto count = static_cast<int32_t>(state.range(1));
  std::array<uint8_t, demo::kReadBufferSlots> slots{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(demo::ReadDevice(rig.master(), address, count, slots));
    rig.Next(state);
  }
  Report(state, rig.calls(), "calls_per_transaction", state.iterations());
}
BENCHMARK(BoardReadDevice)->Args({0x20, 1})->Args({0x48, 1})->Args({0x20, 20})->Args({0x48, 4});

// Bytes written inside one open transaction to the expander, which acknowledges each.
void BoardWriteByte(benchmark::State& state) {
  BoardRig rig;
  auto begin = [&] {
    rig.master().I2CStart();
    rig.master().WriteByte(0x40);
  };
  begin();
  uint64_t calls = 0;
  int64_t bytes = 0;
  uint8_t data = 0;
  for (auto _ : state) {
    const uint64_t before = rig.board().monitor().calls().total();
    rig.master().WriteByte(data++);
    calls += rig.board().monitor().calls().total() - before;
    ++bytes;
    if (bytes % BoardRig::kTransactionsPerBoard == 0) {
      state.PauseTiming();
      rig.master().I2CStop();
      rig.Renew();
      begin();
      state.ResumeTiming();
    }
  }
  Report(state, calls, "calls_per_byte", bytes);
}
BENCHMARK(BoardWriteByte);

// Bytes read inside one open read from the expander, each with the master's acknowledge and
// its pause, as ReadDevice clocks every byte it keeps.
void BoardReadByte(benchmark::State& state) {
  BoardRig rig;
  auto begin = [&] {
    rig.master().I2CStart();
    rig.master().WriteByte(0x41);
  };
  begin();
  uint64_t calls = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    const uint64_t before = rig.board().monitor().calls().total();
    benchmark::DoNotOptimize(rig.master().ReadByte());
    rig.master().MasterAck();
    tolvik::bus::Master::Pause(1);
    calls += rig.board().monitor().calls().total() - before;
    ++bytes;
    if (bytes % BoardRig::kTransactionsPerBoard == 0) {
      state.PauseTiming();
      rig.master().ReadByte();
      rig.master().MasterNack();
      rig.master().I2CStop();
      rig.Renew();
      begin();
      state.ResumeTiming();
    }
  }
  Report(state, calls, "calls_per_byte", bytes);
}
BENCHMARK(BoardReadByte);

}  // namespace
