#include "tool/detect.h"

#include <bitset>
#include <memory>
#include <optional>

#include "cli/numbers.h"
#include "tool/layouts.h"

namespace tool {

std::string ParseDetect(std::span<const std::string_view> words, bool quick, bool read, bool all,
                        DetectRequest& request) {
  if (quick && read) return "detect: -q and -r cannot be given together";
  DetectRequest parsed;
  parsed.probe =
      quick ? DetectProbe::kQuickWrite : (read ? DetectProbe::kRead : DetectProbe::kDefault);
  parsed.range = Addresses(all);
  if (words.size() == 2) {
    if (std::string error = ParseAddressRange(words[0], words[1], all, parsed.range);
        !error.empty()) {
      return "detect: " + error;
    }
  } else if (!words.empty()) {
    return "detect takes FIRST and LAST together, or no address at all; got " +
           std::to_string(words.size()) + (words.size() == 1 ? " word" : " words");
  }
  request = parsed;
  return "";
}

bool ProbesByRead(DetectProbe probe, uint8_t address) {
  switch (probe) {
    case DetectProbe::kQuickWrite:
      return false;
    case DetectProbe::kRead:
      return true;
    case DetectProbe::kDefault:
      break;
  }
  return (address >= 0x30 && address <= 0x37) || (address >= 0x50 && address <= 0x5F);
}

Result Detect(tolvik::Bus& bus, const DetectRequest& request, const Checkpoint& checkpoint) {
  if (std::optional<Result> failed = NotReady(bus)) return *std::move(failed);
  std::bitset<128> answered;
  for (unsigned address = request.range.first; address <= request.range.last; ++address) {
    const auto a = static_cast<uint16_t>(address);
    const tolvik::Error probed = ProbesByRead(request.probe, static_cast<uint8_t>(a))
                                     ? bus.ReadByte(a).error()
                                     : bus.WriteQuick(a).error();
    Pass(checkpoint);
    // Only an address left unanswered says that no chip is there.
    if (probed.code != 0 && !Unanswered(probed)) return Failure(Said(probed));
    answered[address] = probed.code == 0;
  }
  return {kExitOk, DetectGrid(answered, request.range), ""};
}

namespace {

class DetectCommand final : public Command {
 public:
  explicit DetectCommand(DetectRequest request) : request_(request) {}
  std::string Action(const std::string& port) const override {
    std::string how;
    if (request_.probe == DetectProbe::kQuickWrite) how = " with quick writes";
    if (request_.probe == DetectProbe::kRead) how = " with one-byte reads";
    return "probe addresses " + cli::Hex2(request_.range.first) + " to " +
           cli::Hex2(request_.range.last) + " on " + port + how;
  }
  Result Run(tolvik::Bus& bus, const Checkpoint& checkpoint) const override {
    return Detect(bus, request_, checkpoint);
  }

 private:
  DetectRequest request_;
};

void AddFlags(CLI::App& command, CommandWords& given) {
  command.add_flag("-q", given.quick, "probe every address with a quick write");
  command.add_flag("-r", given.read, "probe every address with a one-byte read");
}

ReadCommand Read(const CommandWords& given) {
  const std::vector<std::string_view> words(given.words.begin(), given.words.end());
  DetectRequest request;
  if (std::string error = ParseDetect(words, given.quick, given.read, given.all, request);
      !error.empty()) {
    return error;
  }
  return std::make_unique<DetectCommand>(request);
}

}  // namespace

const CommandRow& DetectRow() {
  static const CommandRow row{
      "detect",
      "[-q|-r] [FIRST LAST]",
      "probe every address and show the chips that answer",
      "Probes addresses 0x08 to 0x77 (0x00 to 0x7f with -a), or FIRST to LAST, and shows\n"
      "them in a grid of 16 columns: the address where a chip answered, -- where none\n"
      "did. Each is probed with a one-byte read at 0x30-0x37 and 0x50-0x5f, where a\n"
      "write can upset a memory chip, and with a quick write elsewhere; -q and -r make\n"
      "every probe a quick write or a read.",
      true,
      AddFlags,
      Read};
  return row;
}

}  // namespace tool
