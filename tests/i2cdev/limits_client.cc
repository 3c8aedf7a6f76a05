// limits_client N M: the i2c-dev ioctls on bus N at and past their limits, with an expander at 0x20
// and an LM75 at 0x48 measuring 25 degrees, the descriptor copied and the process forked; and bus
// M, which nothing serves and the system has not, opened. It says every call whose result is
// wrong and exits 1 when there was one.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

int failures = 0;

void Wrong(const std::string& what, const std::string& why) {
  std::printf("wrong: %s: %s\n", what.c_str(), why.c_str());
  ++failures;
}

// A call that returns a count or 0, or -1 with errno; expected_errno 0 for one that succeeds.
void Expect(const std::string& what, long got, long expected, int expected_errno) {
  const int error = errno;
  const long want = expected_errno != 0 ? -1 : expected;
  if (got != want) {
    Wrong(what, "returned " + std::to_string(got) +
                    (got < 0 ? std::string(" (") + std::strerror(error) + ")" : "") +
                    ", expected " + std::to_string(want));
  } else if (expected_errno != 0 && error != expected_errno) {
    Wrong(what, std::string("errno ") + std::strerror(error) + ", expected " +
                    std::strerror(expected_errno));
  }
}

int Transfer(int fd, std::vector<i2c_msg>& messages) {
  i2c_rdwr_ioctl_data data{messages.data(), static_cast<__u32>(messages.size())};
  return ioctl(fd, I2C_RDWR, &data);
}

std::vector<i2c_msg> Reads(uint16_t address, size_t count, std::vector<uint8_t>& into,
                           uint16_t length = 1) {
  into.assign(count * length, 0);
  std::vector<i2c_msg> messages;
  for (size_t i = 0; i < count; ++i) {
    messages.push_back(i2c_msg{address, I2C_M_RD, length, into.data() + i * length});
  }
  return messages;
}

int Smbus(int fd, uint8_t read_write, uint8_t command, uint32_t size, i2c_smbus_data* data) {
  i2c_smbus_ioctl_data arg{read_write, command, size, data};
  return ioctl(fd, I2C_SMBUS, &arg);
}

// The LM75's temperature register as an SMBus word, or -1 with errno.
long Temperature(int fd) {
  i2c_smbus_data data{};
  if (Smbus(fd, I2C_SMBUS_READ, 0, I2C_SMBUS_WORD_DATA, &data) != 0) return -1;
  return data.word;
}

constexpr uint16_t kExpander = 0x20;
constexpr uint16_t kSensor = 0x48;
constexpr long kTemperatureWord = 0x0019;  // 25 degrees: 0x19 0x00 MSB first, a word low first
constexpr uint8_t kExpanderValue = 0x5a;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: limits_client N M\n");
    return 2;
  }
  const std::string path = std::string("/dev/i2c-") + argv[1];
  const int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) {
    std::printf("wrong: open %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  // The expander holds a value of its own, so that every byte read back is known.
  Expect("I2C_SLAVE to the expander", ioctl(fd, I2C_SLAVE, kExpander), 0, 0);
  Expect("the expander written", write(fd, &kExpanderValue, 1), 1, 0);

  std::vector<uint8_t> bytes;
  std::vector<i2c_msg> most = Reads(kExpander, I2C_RDWR_IOCTL_MAX_MSGS, bytes);
  Expect("I2C_RDWR of 42 messages", Transfer(fd, most), I2C_RDWR_IOCTL_MAX_MSGS, 0);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != kExpanderValue) {
      Wrong("I2C_RDWR of 42 messages",
            "read " + std::to_string(i) + " got " + std::to_string(bytes[i]));
    }
  }
  std::vector<uint8_t> big;
  std::vector<i2c_msg> longest = Reads(kExpander, 1, big, 8192);
  Expect("I2C_RDWR of 8192 bytes", Transfer(fd, longest), 1, 0);
  if (big.back() != kExpanderValue) Wrong("I2C_RDWR of 8192 bytes", "last byte wrong");

  struct Refusal {
    const char* what;
    std::function<long()> call;
    int expected_errno;
  };
  std::vector<uint8_t> scratch;
  i2c_smbus_data data{};
  unsigned long functionality = 0;
  const std::vector<Refusal> refusals = {
      {"I2C_RDWR of 43 messages",
       [&] {
         std::vector<i2c_msg> m = Reads(kExpander, I2C_RDWR_IOCTL_MAX_MSGS + 1, scratch);
         return Transfer(fd, m);
       },
       EINVAL},
      {"I2C_RDWR of a message of 8193 bytes",
       [&] {
         std::vector<i2c_msg> m = Reads(kExpander, 1, scratch, 8193);
         return Transfer(fd, m);
       },
       EINVAL},
      {"I2C_RDWR of no messages",
       [&] {
         std::vector<i2c_msg> m;
         return Transfer(fd, m);
       },
       EINVAL},
      {"I2C_RDWR of one message and no array",
       [&] {
         i2c_rdwr_ioctl_data none{nullptr, 1};
         return ioctl(fd, I2C_RDWR, &none);
       },
       EINVAL},
      {"I2C_SMBUS of size 9", [&] { return Smbus(fd, I2C_SMBUS_READ, 0, 9, &data); }, EINVAL},
      {"I2C_SMBUS with read_write 2", [&] { return Smbus(fd, 2, 0, I2C_SMBUS_BYTE_DATA, &data); },
       EINVAL},
      {"I2C_SMBUS byte data read into nothing",
       [&] { return Smbus(fd, I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE_DATA, nullptr); }, EINVAL},
      {"I2C_SLAVE 0x80", [&] { return ioctl(fd, I2C_SLAVE, 0x80); }, EINVAL},
      {"I2C_SLAVE_FORCE 0x80", [&] { return ioctl(fd, I2C_SLAVE_FORCE, 0x80); }, EINVAL},
      {"I2C_SLAVE 0x7f", [&] { return ioctl(fd, I2C_SLAVE, 0x7f); }, 0},
      {"I2C_TENBIT on", [&] { return ioctl(fd, I2C_TENBIT, 1); }, 0},
      {"I2C_SLAVE 0x3ff with TENBIT", [&] { return ioctl(fd, I2C_SLAVE, 0x3ff); }, 0},
      {"I2C_SLAVE 0x400 with TENBIT", [&] { return ioctl(fd, I2C_SLAVE, 0x400); }, EINVAL},
      {"I2C_TENBIT off", [&] { return ioctl(fd, I2C_TENBIT, 0); }, 0},
      {"an ioctl i2c-dev does not know", [&] { return ioctl(fd, 0x0799, 0); }, ENOTTY},
      {"I2C_FUNCS", [&] { return ioctl(fd, I2C_FUNCS, &functionality); }, 0},
  };
  for (const Refusal& r : refusals) {
    errno = 0;
    Expect(r.what, r.call(), 0, r.expected_errno);
  }
  if (functionality != 0x0fff801f) {
    Wrong("I2C_FUNCS", "gave " + std::to_string(functionality) + ", expected 0x0fff801f");
  }

  // A copy of the descriptor is the same open file, as the kernel's is: the address set on the
  // copy is the original's, and the original lives on when the copy is closed.
  struct Copy {
    const char* how;
    std::function<int()> make;
  };
  const std::vector<Copy> copies = {
      {"dup", [&] { return dup(fd); }},
      {"dup2", [&] { return dup2(fd, 40); }},
      {"dup3", [&] { return dup3(fd, 41, O_CLOEXEC); }},
      {"F_DUPFD", [&] { return fcntl(fd, F_DUPFD, 0); }},
      {"F_DUPFD_CLOEXEC", [&] { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }},
  };
  for (const Copy& c : copies) {
    const std::string what = std::string("a copy by ") + c.how;
    ioctl(fd, I2C_SLAVE, kExpander);
    const int copy = c.make();
    if (copy < 0) {
      Wrong(what, std::strerror(errno));
      continue;
    }
    Expect(what + ": I2C_SLAVE on the copy", ioctl(copy, I2C_SLAVE, kSensor), 0, 0);
    Expect(what + ": the original reads the sensor", Temperature(fd), kTemperatureWord, 0);
    Expect(what + ": the copy reads the sensor", Temperature(copy), kTemperatureWord, 0);
    Expect(what + ": closed", close(copy), 0, 0);
    Expect(what + ": the original after the copy is closed", Temperature(fd), kTemperatureWord, 0);
  }

  // A child of fork reads with the parent's address, while the parent reads too; the parent's
  // descriptor works on after the child has ended.
  ioctl(fd, I2C_SLAVE, kSensor);
  constexpr int kReads = 50;
  const pid_t child = fork();
  if (child == 0) {
    int wrong = 0;
    for (int i = 0; i < kReads; ++i) wrong += Temperature(fd) != kTemperatureWord;
    _exit(wrong == 0 ? 0 : 1);
  }
  if (child < 0) {
    Wrong("fork", std::strerror(errno));
  } else {
    int wrong = 0;
    for (int i = 0; i < kReads; ++i) wrong += Temperature(fd) != kTemperatureWord;
    if (wrong != 0) Wrong("the parent's reads while the child reads", std::to_string(wrong));
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Wrong("the child's reads", "some wrong");
    Expect("the parent's read after the child", Temperature(fd), kTemperatureWord, 0);
  }
  close(fd);

  // A bus no server serves is the system's: it has none either.
  for (const std::string name : {"/dev/i2c-", "/dev/i2c/"}) {
    const std::string unserved = name + argv[2];
    errno = 0;
    const int other = open(unserved.c_str(), O_RDWR);
    Expect("open " + unserved, other, 0, ENOENT);
    if (other >= 0) close(other);
  }
  std::printf("%s\n", failures == 0 ? "all limits as the kernel's" : "some limits wrong");
  return failures == 0 ? 0 : 1;
}
