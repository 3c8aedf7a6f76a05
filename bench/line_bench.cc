// What our code adds to each line operation, against the bare system call on the same
// descriptor. A pseudo-terminal takes the same ioctls a serial port does: the break ones
// succeed, the modem-line ones are refused, but each is a whole trip into the tty layer, which
// is what a line operation costs before the hardware.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/loopback_port.h"
#include "tolvik/bus/master.h"
#include "tolvik/serial/tty_port.h"

namespace {

// One pseudo-terminal for the whole run; the port owns the terminal side, as it would own a
// serial device, and the bare calls go to that same descriptor.
class Pty {
 public:
  Pty() {
    int terminal = -1;
    if (::openpty(&controller_, &terminal, nullptr, nullptr, nullptr) != 0) {
      std::perror("openpty");
      std::exit(1);
    }
    fd_ = terminal;
    port_ = std::make_unique<tolvik::serial::TtyPort>(terminal);
  }
  ~Pty() { ::close(controller_); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int fd() const { return fd_; }
  tolvik::serial::Port& port() { return *port_; }

 private:
  int controller_ = -1;
  int fd_ = -1;
  std::unique_ptr<tolvik::serial::TtyPort> port_;
};

Pty& SharedPty() {
  static Pty pty;
  return pty;
}

// The system calls of each line code in the port's own order, and nothing else.
void BareLineCode(int fd, uint8_t code) {
  static const int kDtr = TIOCM_DTR;
  switch (code) {
    case 0:
      ::ioctl(fd, TIOCCBRK);
      ::ioctl(fd, TIOCMBIC, &kDtr);
      break;
    case 1:
      ::ioctl(fd, TIOCCBRK);
      ::ioctl(fd, TIOCMBIS, &kDtr);
      break;
    case 2:
      ::ioctl(fd, TIOCMBIC, &kDtr);
      ::ioctl(fd, TIOCSBRK);
      break;
    case 3:
      ::ioctl(fd, TIOCSBRK);
      ::ioctl(fd, TIOCMBIS, &kDtr);
      break;
    default: {
      int bits = 0;
      ::ioctl(fd, TIOCMGET, &bits);
      benchmark::DoNotOptimize(bits);
      break;
    }
  }
}

// WriteByte's system calls in its order, with its pauses: those are the bus timing, not cost
// the code adds.
void BareWriteByte(int fd, uint8_t value) {
  for (int bit = 7; bit >= 0; --bit) {
    const uint8_t d = (value >> bit) & 1;
    BareLineCode(fd, d);
    BareLineCode(fd, d + 2);
    tolvik::bus::Master::Pause(1);
    BareLineCode(fd, d);
  }
  BareLineCode(fd, 1);
  BareLineCode(fd, 3);
  tolvik::bus::Master::Pause(1);
  BareLineCode(fd, 4);
  BareLineCode(fd, 1);
}

// ReadDevice's loop body for each byte it keeps: the byte, the master's acknowledge, a pause.
void BareReadByte(int fd) {
  BareLineCode(fd, 1);
  for (int bit = 0; bit < 8; ++bit) {
    BareLineCode(fd, 3);
    tolvik::bus::Master::Pause(1);
    BareLineCode(fd, 4);
    BareLineCode(fd, 1);
  }
  BareLineCode(fd, 0);
  BareLineCode(fd, 2);
  tolvik::bus::Master::Pause(1);
  BareLineCode(fd, 0);
  tolvik::bus::Master::Pause(1);
}

void ReadByteWithAck(tolvik::bus::Master& master) {
  benchmark::DoNotOptimize(master.ReadByte());
  master.MasterAck();
  tolvik::bus::Master::Pause(1);
}

// Platform calls of one run of the work, counted rather than trusted to a comment.
template <typename Work>
int CallsOf(Work work) {
  bench::LoopbackPort port;
  tolvik::bus::Master master(port);
  work(master);
  return static_cast<int>(port.calls());
}

using Clock = std::chrono::steady_clock;

// What reading the clock twice costs by itself, taken off every turn below.
double ClockNs() {
  static const double ns = [] {
    Clock::duration best = Clock::duration::max();
    for (int i = 0; i < 10000; ++i) {
      const Clock::time_point begin = Clock::now();
      best = std::min(best, Clock::now() - begin);
    }
    return std::chrono::duration<double, std::nano>(best).count();
  }();
  return ns;
}

// Both sides run in short turns of about a hundred calls, one after the other, each going first
// every other time. On a machine busy with other work many turns are stretched by something
// else; the quickest turn of each side is the one nothing disturbed, so the quickest are
// compared.
template <typename Bare, typename Ours>
void Paired(benchmark::State& state, int calls_per_op, Bare bare, Ours ours) {
  const int kTurn = std::max(1, 128 / calls_per_op);
  const double clock_ns = ClockNs();
  double bare_ns = 1e300;
  double our_ns = 1e300;
  auto turn = [&](auto& work, double& best) {
    const Clock::time_point begin = Clock::now();
    for (int i = 0; i < kTurn; ++i) work();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    best = std::min(best, (ns - clock_ns) / kTurn);
  };
  bool bare_first = true;
  for (auto _ : state) {
    if (bare_first) {
      turn(bare, bare_ns);
      turn(ours, our_ns);
    } else {
      turn(ours, our_ns);
      turn(bare, bare_ns);
    }
    bare_first = !bare_first;
  }
  state.counters["bare_ns"] = bare_ns;
  state.counters["ours_ns"] = our_ns;
  state.counters["added_ns"] = our_ns - bare_ns;
  state.counters["added_pct"] = 100.0 * (our_ns - bare_ns) / bare_ns;
  state.counters["syscall_ns"] = bare_ns / calls_per_op;
  state.counters["added_ns_per_call"] = (our_ns - bare_ns) / calls_per_op;
}

void LineCodeOverhead(benchmark::State& state) {
  Pty& pty = SharedPty();
  const auto code = static_cast<uint8_t>(state.range(0));
  tolvik::bus::Master master(pty.port());
  const int calls = CallsOf([code](tolvik::bus::Master& m) { m.LineControl(code); });
  Paired(
      state, calls, [&] { BareLineCode(pty.fd(), code); },
      [&] { benchmark::DoNotOptimize(master.LineControl(code)); });
}
BENCHMARK(LineCodeOverhead)->DenseRange(0, 4)->Repetitions(3)->ReportAggregatesOnly(true);

void WriteByteOverhead(benchmark::State& state) {
  Pty& pty = SharedPty();
  tolvik::bus::Master master(pty.port());
  const int calls = CallsOf([](tolvik::bus::Master& m) { m.WriteByte(0x5A); });
  Paired(
      state, calls, [&] { BareWriteByte(pty.fd(), 0x5A); }, [&] { master.WriteByte(0x5A); });
}
BENCHMARK(WriteByteOverhead)->Repetitions(3)->ReportAggregatesOnly(true);

void ReadByteOverhead(benchmark::State& state) {
  Pty& pty = SharedPty();
  tolvik::bus::Master master(pty.port());
  const int calls = CallsOf(ReadByteWithAck);
  Paired(
      state, calls, [&] { BareReadByte(pty.fd()); }, [&] { ReadByteWithAck(master); });
}
BENCHMARK(ReadByteOverhead)->Repetitions(3)->ReportAggregatesOnly(true);

// The bus code alone, on a port whose calls only count: the whole of what it adds.
void LineCodeNoSyscall(benchmark::State& state) {
  bench::LoopbackPort port;
  tolvik::bus::Master master(port);
  const auto code = static_cast<uint8_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(master.LineControl(code));
  state.SetItemsProcessed(static_cast<int64_t>(port.calls()));
}
BENCHMARK(LineCodeNoSyscall)->DenseRange(0, 4);

}  // namespace
