/*
 * Reads --device values into placements of the board's chips and loads a memory chip's bytes from
 * its file; SaveChipFiles writes those bytes back when the run ends. ParseDevice checks the kind,
 * the address and the optional "=FILE" part, and AddDevice adds one more rule: no two values may
 * share an address. Load and Save do the file work with open, read and write loops that retry on
 * EINTR and report a short or failed transfer as text.
 */
#include "cli/device_option.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "cli/words.h"
#include "tolvik/sim/chips.h"
#include "textio/text_out.h"
#include "wire/output_file.h"
#include "cli/numbers.h"

namespace cli {

namespace {

// The chip's bytes from path, or none when it is missing or new; what is wrong, or "".
std::string Load(const std::string& path, size_t size, std::vector<uint8_t>& contents) {
  // The file is checked first by the rule for files a program writes, since SaveChipFiles writes
  // to it at the end; a path that rule refuses is never opened.
  if (std::string why = wire::CheckOutputPath(path); !why.empty()) return path + ": " + why;
  // O_NONBLOCK keeps open from waiting on something like a FIFO with no writer; the fstat check
  // below then refuses anything that is not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is no error: contents stays empty, which the header calls an erased chip.
    if (errno == ENOENT) return "";
    return path + ": " + std::strerror(errno);
  }
  struct stat st {};
  std::string why;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = path + ": not a regular file";
  } else if (static_cast<size_t>(st.st_size) != size) {
    why = path + " holds " + std::to_string(st.st_size) + " bytes, not the chip's " +
          std::to_string(size);
  } else {
    contents.resize(size);
    size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(fd, contents.data() + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 before size bytes means the file shrank after fstat measured it.
      if (n <= 0) {
        why = path + ": " + (n < 0 ? std::strerror(errno) : "shorter than it was");
        break;
      }
      got += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  // After any failure, contents never holds part of a file.
  if (!why.empty()) contents.clear();
  return why;
}

std::string Save(const std::string& path, std::span<const uint8_t> bytes) {
  const wire::OutputFile file = wire::OpenOutputFile(path);
  if (file.fd < 0) return file.error;
  std::string why;
  size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t n = ::write(file.fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = n < 0 ? std::strerror(errno) : "nothing written";
      break;
    }
    put += static_cast<size_t>(n);
  }
  // A failed close counts as a failure, but it never replaces an earlier write error.
  if (::close(file.fd) != 0 && why.empty()) why = std::strerror(errno);
  return why;
}

}  // namespace

std::string ParseDevice(std::string_view value, tolvik::sim::Placement& device) {
  const size_t equals = value.find('=');
  // "=FILE" is split off first, so '@' is looked for only before the '='; a value with no '@' gets
  // the same refusal as an unknown kind.
  const std::string_view placed = value.substr(0, equals);
  const size_t at = placed.find('@');
  const tolvik::sim::ChipKind* kind =
      at == std::string_view::npos ? nullptr : tolvik::sim::FindChipKind(value.substr(0, at));
  if (kind == nullptr) {
    return "--device: expected KIND@ADDR, KIND " + tolvik::sim::ChipKindNames() + ", got " +
           Quoted(value);
  }
  const std::string_view address_text = placed.substr(at + 1);
  const std::optional<uint64_t> number = cli::ReadNumber(address_text);
  if (!number) {
    return cli::NotANumber("--device " + std::string(value) + ": address", address_text);
  }
  // The bound is checked before the cast to uint8_t, so 0x121 is refused rather than wrapping to
  // 0x21.
  if (*number > 0x7F || !kind->Holds(static_cast<uint8_t>(*number))) {
    return "--device " + std::string(value) + ": the " + kind->name + " answers at " +
           kind->Where();
  }
  // The placement is built aside and moved into device only at the end, so every refusal leaves
  // device as it was.
  tolvik::sim::Placement parsed{kind->name, static_cast<uint8_t>(*number)};
  if (equals != std::string_view::npos) {
    const std::string path(value.substr(equals + 1));
    if (kind->memory_size == 0) {
      return "--device " + std::string(value) + ": the " + kind->name + " keeps nothing in a file";
    }
    if (path.empty()) return "--device " + std::string(value) + ": no file name after '='";
    if (std::string why = Load(path, kind->memory_size, parsed.contents); !why.empty()) {
      return "--device " + std::string(value) + ": " + why;
    }
    parsed.file = path;
  }
  device = std::move(parsed);
  return "";
}

std::string AddDevice(std::string_view value, std::vector<tolvik::sim::Placement>& devices) {
  tolvik::sim::Placement device;
  std::string error = ParseDevice(value, device);
  if (!error.empty()) return error;
  for (const tolvik::sim::Placement& earlier : devices) {
    // Values are compared by address alone: "expander@0x21" followed by "converter@33" is refused,
    // because 33 is 0x21.
    if (earlier.address == device.address) {
      return "--device " + std::string(value) + ": " + cli::Hex2(device.address) +
             " is taken already, by the " + earlier.kind +
             " given before; two chips cannot share an address";
    }
  }
  devices.push_back(device);
  return "";
}

int SaveChipFiles(tolvik::sim::Board& board, std::string_view program, int code) {
  // A failed file is reported and the loop goes on, so one bad file does not keep the other chips
  // from being saved.
  for (const tolvik::sim::Placement* placement : board.placed()) {
    if (placement->file.empty()) continue;
    const tolvik::sim::Device* chip = board.ChipAt(placement->address);
    if (chip == nullptr) continue;
    if (std::string why = Save(placement->file, chip->memory()); !why.empty()) {
      textio::WriteStandardError(std::string(program) + ": writing the " + placement->kind +
                                 " at " + Hex2(placement->address) + " to " + placement->file +
                                 " failed: " + why + "\n");
      code = 1;
    }
  }
  return code;
}

}  // namespace cli
