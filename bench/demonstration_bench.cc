// The whole demonstration on the simulated board, as tolvik-sim runs it with standard input at
// its end: every wait returns at once, the output goes nowhere.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "console/demonstration.h"
#include "console/enter_wait.h"
#include "console/tolvik_sim.h"
#include "driver/i2cdriver1.h"
#include "textio/text_out.h"
#include "tolvik/serial/port.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/ports.h"

namespace {

int OpenNull(int flags) {
  const int fd = ::open("/dev/null", flags | O_CLOEXEC);
  if (fd < 0) {
    std::perror("/dev/null");
    std::exit(1);
  }
  return fd;
}

void Demonstration(benchmark::State& state) {
  const int null_out = OpenNull(O_WRONLY);
  const int null_in = OpenNull(O_RDONLY);
  textio::TextOut out(null_out);
  textio::SetOut(&out);
  uint64_t calls = 0;
  for (auto _ : state) {
    tolvik::sim::Board board;
    console::StartUp(tolvik::sim::PortWorld(board, "COM1").Opener(), "tolvik-bench");
    console::EnterWait wait(null_in);
    console::Demonstration([&wait] { wait(); });
    out.Flush();
    // The driver holds the board's adapter; it must let go before the board goes.
    i2cdriver1::PortHandle = std::make_unique<tolvik::serial::NullPort>();
    calls += board.monitor().calls().total();
  }
  textio::SetOut(nullptr);
  ::close(null_in);
  ::close(null_out);
  state.SetItemsProcessed(static_cast<int64_t>(calls));
  state.counters["calls_per_run"] =
      static_cast<double>(calls) / static_cast<double>(state.iterations());
}
BENCHMARK(Demonstration)->Unit(benchmark::kMillisecond);

}  // namespace
