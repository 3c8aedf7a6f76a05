// Opens /dev/ttyS0 the way the port does and makes one call on it that the port never makes,
// to show that libsimport refuses it. Runs only behind the guard: where /dev/ttyS0 is not the
// null device it opens nothing.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

int main(int argc, char** argv) {
  struct stat node {};
  if (::stat("/dev/ttyS0", &node) == 0 &&
      !(S_ISCHR(node.st_mode) && major(node.st_rdev) == 1 && minor(node.st_rdev) == 3)) {
    std::fputs("simport_probe: /dev/ttyS0 is a real device here; run me behind the guard\n",
               stderr);
    return 125;
  }
  const int fd = ::open("/dev/ttyS0", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || !::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    std::printf("open: %s\n", std::strerror(errno));
    return 1;
  }
  termios attributes{};
  char byte = 'U';
  const std::map<std::string, std::function<long()>> calls = {
      {"write", [&] { return ::write(fd, &byte, 1); }},
      {"read", [&] { return ::read(fd, &byte, 1); }},
      {"tcsetattr", [&] { return ::tcsetattr(fd, TCSANOW, &attributes); }},
      {"tcflush", [&] { return ::tcflush(fd, TCIOFLUSH); }},
      {"TCSETS", [&] { return ::ioctl(fd, TCSETS, &attributes); }},
      {"TIOCMSET",
       [&] {
         const int bits = TIOCM_DTR;
         return ::ioctl(fd, TIOCMSET, &bits);
       }},
      {"TIOCMBIS-RTS",
       [&] {
         const int bits = TIOCM_RTS;
         return ::ioctl(fd, TIOCMBIS, &bits);
       }},
      {"unlock", [&] { return ::flock(fd, LOCK_UN); }},
      {"dup", [&] { return ::dup(fd); }},
      {"fcntl", [&] { return ::fcntl(fd, F_SETFL, 0); }},
      // Changes only the structure, so it succeeds; the library marks it all the same.
      {"cfsetspeed", [&] { return ::cfsetspeed(&attributes, B115200); }},
  };
  const auto call = argc == 2 ? calls.find(argv[1]) : calls.end();
  if (call == calls.end()) {
    std::fputs("usage: simport_probe CALL\n", stderr);
    return 2;
  }
  const long result = call->second();
  std::printf("%s: %s\n", call->first.c_str(), result < 0 ? "failed" : "succeeded");
  return 0;
}
