// What the door costs: one SMBus call made through /dev/i2c-N (the preloaded door, the socket,
// the server) against the same call made in the process on the bus itself, both on the board
// with no timing floor, so that what is left between them is the door's own round trip.
//
// The program starts itself again with the door preloaded when it is not yet, so that the
// ioctl it makes is the one a program of anyone's would make.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "i2cdev/adapter.h"
#include "i2cdev/server.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/open.h"

namespace {

constexpr char kMarker[] = "TOLVIK_BENCH_DOOR_LOADED";

// The board, the bus and the server, for the whole run.
struct Rig {
  Rig() {
    tolvik::sim::BoardOptions options;
    options.devices = {{"lm75", 0x48}};
    board = std::make_shared<tolvik::sim::Board>(options);
    bus = std::make_unique<tolvik::Bus>(tolvik::sim::Open(board).value());
    adapter = std::make_unique<i2cdev::Adapter>(*bus);
    char dir[] = "/tmp/tolvik-bench-door.XXXXXX";
    base = ::mkdtemp(dir);
    ::setenv("TOLVIK_I2CD_DIR", (base + "/sock").c_str(), 1);
    auto listened = i2cdev::Server::Listen(*adapter, {base + "/sock", std::nullopt});
    server = std::move(std::get<std::unique_ptr<i2cdev::Server>>(listened));
    stop = ::eventfd(0, EFD_CLOEXEC);
    thread = std::thread([this] {
      const int until[] = {stop};
      server->Serve(until);
    });
  }
  ~Rig() {
    const uint64_t one = 1;
    (void)!::write(stop, &one, sizeof one);
    thread.join();
    server.reset();
    std::filesystem::remove_all(base);
  }
  std::shared_ptr<tolvik::sim::Board> board;
  std::unique_ptr<tolvik::Bus> bus;
  std::unique_ptr<i2cdev::Adapter> adapter;
  std::string base;
  std::unique_ptr<i2cdev::Server> server;
  int stop = -1;
  std::thread thread;
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

void BM_WordReadInProcess(benchmark::State& state) {
  tolvik::Bus& bus = *TheRig().bus;
  for (auto _ : state) {
    tolvik::Result<uint16_t> word = bus.ReadWordData(0x48, 0);
    if (!word) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(word);
  }
}
BENCHMARK(BM_WordReadInProcess);

void BM_WordReadThroughTheDoor(benchmark::State& state) {
  Rig& rig = TheRig();
  const std::string device = "/dev/i2c-" + std::to_string(rig.server->bus());
  const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 || ::ioctl(fd, I2C_SLAVE, 0x48) != 0) {
    state.SkipWithError("the door did not open the bus");
    return;
  }
  for (auto _ : state) {
    i2c_smbus_data data{};
    i2c_smbus_ioctl_data arg{I2C_SMBUS_READ, 0, I2C_SMBUS_WORD_DATA, &data};
    if (::ioctl(fd, I2C_SMBUS, &arg) != 0) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(data);
  }
  ::close(fd);
}
BENCHMARK(BM_WordReadThroughTheDoor);

// The floor under the door: one round trip between two threads over a Unix socket, the system's
// own cost of asking another process and waiting for its answer.
void BM_SocketRoundTrip(benchmark::State& state) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  std::thread echo([fd = pair[1]] {
    uint8_t bytes[64];
    ssize_t n = 0;
    while ((n = ::recv(fd, bytes, sizeof bytes, 0)) > 0) (void)!::send(fd, bytes, n, 0);
  });
  uint8_t bytes[52] = {};
  for (auto _ : state) {
    (void)!::send(pair[0], bytes, sizeof bytes, 0);
    (void)!::recv(pair[0], bytes, sizeof bytes, 0);
  }
  ::shutdown(pair[0], SHUT_RDWR);
  echo.join();
  ::close(pair[0]);
  ::close(pair[1]);
}
BENCHMARK(BM_SocketRoundTrip);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv(kMarker) == nullptr) {
    ::setenv(kMarker, "1", 1);
    ::setenv("LD_PRELOAD", TOLVIK_DOOR, 1);
    ::execv("/proc/self/exe", argv);
    return 127;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
