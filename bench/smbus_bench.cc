// What the library's own API costs per SMBus operation: the same byte-data read or write made
// through tolvik::Bus (its check of SDA, the messages, the result) and as bare conditions on the
// master, alternated, each on a port that plays back what the board answered. What is left is
// the API's time, which the counters hold against the line calls' own time on a port of 1 us
// per call (a USB converter takes about 100 us).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tolvik/bus.h"
#include "tolvik/bus/lines.h"
#include "tolvik/bus/master.h"
#include "tolvik/sim/board.h"

namespace {

using Clock = std::chrono::steady_clock;

// The byte-data read of register 0x01 at the expander, condition by condition, as the
// library makes it: SDA read with the lines released, START, address, register, repeated START,
// read address, the byte and its not-acknowledge, STOP.
void BareReadByteData(tolvik::bus::Master& master) {
  benchmark::DoNotOptimize(master.LineControl(tolvik::bus::kSenseSda));
  master.I2CStart();
  master.WriteByte(0x40);
  master.WriteByte(0x01);
  master.RepeatedStart();
  master.WriteByte(0x41);
  benchmark::DoNotOptimize(master.ReadByte());
  master.MasterNack();
  master.I2CStop();
}

void BareWriteByteData(tolvik::bus::Master& master) {
  benchmark::DoNotOptimize(master.LineControl(tolvik::bus::kSenseSda));
  master.I2CStart();
  master.WriteByte(0x40);
  master.WriteByte(0x01);
  master.WriteByte(0x5A);
  master.I2CStop();
}

// The status words the board answered to one operation, played back to every later one: a port
// that costs next to nothing per call and still acknowledges what the board's expander did.
class ReplayPort final : public tolvik::serial::Port {
 public:
  explicit ReplayPort(std::vector<std::optional<uint8_t>> answers) : answers_(std::move(answers)) {}
  void SetBreak(bool) override { ++calls_; }
  void SetDtr(bool) override { ++calls_; }
  std::optional<uint8_t> ModemStatus() override {
    ++calls_;
    const std::optional<uint8_t> answer = answers_[next_];
    next_ = (next_ + 1) % answers_.size();
    return answer;
  }
  uint64_t calls() const { return calls_; }

 private:
  std::vector<std::optional<uint8_t>> answers_;
  size_t next_ = 0;
  uint64_t calls_ = 0;
};

// Passes every call to the board and keeps the status words it answered.
class Recorder final : public tolvik::serial::Port {
 public:
  explicit Recorder(tolvik::serial::Port& port) : port_(port) {}
  void SetBreak(bool on) override { port_.SetBreak(on); }
  void SetDtr(bool on) override { port_.SetDtr(on); }
  std::optional<uint8_t> ModemStatus() override {
    return answers.emplace_back(port_.ModemStatus());
  }
  std::vector<std::optional<uint8_t>> answers;

 private:
  tolvik::serial::Port& port_;
};

void Operation(tolvik::Bus& bus, bool write) {
  if (write) {
    benchmark::DoNotOptimize(bus.WriteByteData(0x20, 0x01, 0x5A).ok());
  } else {
    benchmark::DoNotOptimize(bus.ReadByteData(0x20, 0x01).ok());
  }
}

// The status words of one operation on the board, after the opening's test of the adapter.
std::vector<std::optional<uint8_t>> Answers(bool write) {
  tolvik::sim::Board board;
  auto recorder = std::make_unique<Recorder>(board.adapter());
  Recorder& recorded = *recorder;
  tolvik::Bus bus = tolvik::Bus::On(std::move(recorder)).value();
  recorded.answers.clear();
  Operation(bus, write);
  return recorded.answers;
}

void ApiCost(benchmark::State& state, bool write) {
  const std::vector<std::optional<uint8_t>> answers = Answers(write);
  auto api_port = std::make_unique<ReplayPort>(answers);
  ReplayPort& api_counted = *api_port;
  tolvik::Bus bus = tolvik::Bus::On(std::move(api_port), /*test_adapter=*/false).value();
  ReplayPort bare_port(answers);
  tolvik::bus::Master bare(bare_port);
  Clock::duration api{};
  Clock::duration bare_time{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    Operation(bus, write);
    const Clock::time_point middle = Clock::now();
    if (write) {
      BareWriteByteData(bare);
    } else {
      BareReadByteData(bare);
    }
    bare_time += Clock::now() - middle;
    api += middle - start;
  }
  const auto n = static_cast<double>(state.iterations());
  const double calls = static_cast<double>(api_counted.calls()) / n;
  const double added_ns = std::chrono::duration<double, std::nano>(api - bare_time).count() / n;
  state.counters["calls_per_op"] = calls;
  // The same wire both ways, or the comparison says nothing.
  state.counters["bare_calls_per_op"] = static_cast<double>(bare_port.calls()) / n;
  state.counters["api_ns_per_op"] = added_ns;
  state.counters["api_pct_at_1us"] = 100.0 * added_ns / (calls * 1000.0);
}

void SmbusReadByteData(benchmark::State& state) { ApiCost(state, false); }
void SmbusWriteByteData(benchmark::State& state) { ApiCost(state, true); }

BENCHMARK(SmbusReadByteData);
BENCHMARK(SmbusWriteByteData);

}  // namespace
