// A program of one's own for the hardware alone, linked with tolvik alone: the bus on a port of
// its own making, a bare bus on which nothing answers (SDA pulled up, CTS following DTR).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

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
  tolvik::Result<tolvik::Bus> bus = tolvik::Bus::On(std::make_unique<BareBus>());
  if (!bus) return std::fprintf(stderr, "%s\n", bus.error().message.c_str()), 1;
  const tolvik::Status answer = bus->WriteQuick(0x20);
  if (!answer && answer.error().code != ENXIO) return 1;
  std::printf("0x20 %s\n", answer ? "answers" : "does not answer");
  return 0;
}
