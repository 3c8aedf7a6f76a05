// libi2c_client N: a program of the kind people write on libi2c, run on bus N with an expander at
// 0x20, an LM75 at 0x48 measuring 25 degrees and nothing at 0x21. It says every call whose result
// is wrong and exits 1 when there was one.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// The library's header declares plain C functions without saying so to C++.
extern "C" {
#include <i2c/smbus.h>
}

namespace {

int failures = 0;

void Wrong(const std::string& what, const std::string& why) {
  std::printf("wrong: %s: %s\n", what.c_str(), why.c_str());
  ++failures;
}

std::string Hex(long value) {
  char text[32];
  std::snprintf(text, sizeof text, value < 0 ? "%ld" : "0x%lx", value);
  return text;
}

// A call's result against the one expected; a failure (a negative result) also by its errno, as
// the library leaves it.
void Expect(const std::string& what, long got, long expected, int expected_errno = 0) {
  const int error = errno;
  if (got != expected) Wrong(what, "returned " + Hex(got) + ", expected " + Hex(expected));
  if (expected_errno != 0 && error != expected_errno) {
    Wrong(what, std::string("errno ") + std::strerror(error) + ", expected " +
                    std::strerror(expected_errno));
  }
}

void Address(int fd, long address) {
  if (ioctl(fd, I2C_SLAVE, address) != 0) {
    Wrong("I2C_SLAVE " + Hex(address), std::strerror(errno));
  }
}

constexpr long kExpander = 0x20;
constexpr long kAbsent = 0x21;
constexpr long kSensor = 0x48;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: libi2c_client N\n");
    return 2;
  }
  const std::string path = std::string("/dev/i2c-") + argv[1];
  const int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) {
    std::printf("wrong: open %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  uint8_t block[I2C_SMBUS_BLOCK_MAX] = {};
  uint8_t bytes[4] = {};
  struct Case {
    const char* what;
    long address;
    std::function<long()> call;
    long expected;
    int expected_errno;  // 0: the call succeeds
  };
  // 25 degrees is 0x19 0x00 on the wire (MSB first), the hysteresis' power-up 75 degrees
  // 0x4b 0x00, the over-temperature limit's 80 degrees 0x50 0x00; an SMBus word is low byte
  // first. The library gives a failure as minus errno.
  const std::vector<Case> cases = {
      {"temperature as byte data", kSensor, [&] { return i2c_smbus_read_byte_data(fd, 0); }, 0x19,
       0},
      {"temperature as a word", kSensor, [&] { return i2c_smbus_read_word_data(fd, 0); }, 0x0019,
       0},
      {"hysteresis as a word", kSensor, [&] { return i2c_smbus_read_word_data(fd, 2); }, 0x004b, 0},
      {"over-temperature as an I2C block", kSensor,
       [&] { return i2c_smbus_read_i2c_block_data(fd, 3, 2, block); }, 2, 0},
      {"over-temperature's bytes", kSensor, [&] { return block[0] << 8 | block[1]; }, 0x5000, 0},
      {"hysteresis written as a word (70 degrees)", kSensor,
       [&] { return i2c_smbus_write_word_data(fd, 2, 0x0046); }, 0, 0},
      {"hysteresis read back", kSensor, [&] { return i2c_smbus_read_word_data(fd, 2); }, 0x0046, 0},
      {"expander written a byte", kExpander, [&] { return i2c_smbus_write_byte(fd, 0xa5); }, 0, 0},
      {"expander read a byte", kExpander, [&] { return i2c_smbus_read_byte(fd); }, 0xa5, 0},
      {"byte data from an absent address", kAbsent, [&] { return i2c_smbus_read_byte_data(fd, 0); },
       -ENXIO, ENXIO},
      {"quick write to an absent address", kAbsent,
       [&] { return i2c_smbus_write_quick(fd, I2C_SMBUS_WRITE); }, -ENXIO, ENXIO},
      // read() and write() are one plain message each to the address I2C_SLAVE set.
      {"sensor's pointer written", kSensor, [&] { return write(fd, "\x00", 1); }, 1, 0},
      {"sensor read", kSensor, [&] { return read(fd, bytes, 2); }, 2, 0},
      {"sensor's bytes", kSensor, [&] { return bytes[0] << 8 | bytes[1]; }, 0x1900, 0},
      {"expander written", kExpander, [&] { return write(fd, "\x3c", 1); }, 1, 0},
      {"expander read", kExpander, [&] { return read(fd, bytes, 1); }, 1, 0},
      {"expander's byte", kExpander, [&] { return bytes[0]; }, 0x3c, 0},
      {"read from an absent address", kAbsent, [&] { return read(fd, bytes, 1); }, -1, ENXIO},
      {"write to an absent address", kAbsent, [&] { return write(fd, "\x00", 1); }, -1, ENXIO},
  };
  for (const Case& c : cases) {
    Address(fd, c.address);
    errno = 0;
    const long got = c.call();
    Expect(c.what, got, c.expected, c.expected_errno);
    std::printf("%s: %s\n", c.what, Hex(got).c_str());
  }
  close(fd);
  return failures == 0 ? 0 : 1;
}
