// A program of one's own for the hardware alone, linked with tolvik alone: the bus on a port of
// its own making, a bare bus on which nothing answers (SDA pulled up, CTS following DTR).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "tolvik/tolvik.h"

class BareBus final : public tolvik::serial::Port {
 public:
  void SetBreak(bool) override {}
  void SetDtr(bool on) override { sda_ = on; }
  std::optional<uint8_t> ModemStatus() override { return sda_ ? tolvik::serial::kCts : 0; }

 private:
  bool sda_ = true;
};

int main() {
  tolvik::bus::Session session([](std::string_view) {
    return tolvik::serial::Opened(std::make_unique<BareBus>(), "bare bus");
  });
  if (!session.Open("COM1")) {
    std::fprintf(stderr, "%s\n", session.Failure().c_str());
    return 1;
  }
  session.Idle();
  tolvik::bus::Master master = session.master();
  std::printf("0x20 %s\n", tolvik::bus::QuickWrite(master, 0x20) ? "answers" : "does not answer");
  return 0;
}
