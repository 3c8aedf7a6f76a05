// Opens /dev/ttyS0 the way the port does and makes one call on it that the port never makes,
// to show that libsimport refuses it. Runs only behind the guard: unless libsimport is loaded
// and /dev/ttyS0 is the null device it opens nothing.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace {

using OpenCall = int (*)(const char*, int, ...);

// The library's own open, found in the loaded copy named in LD_PRELOAD; null when it is not
// there. RTLD_NOLOAD never loads it here: only a preloaded copy counts.
OpenCall LibraryOpen() {
  const char* preload = std::getenv("LD_PRELOAD");
  std::string_view rest = preload != nullptr ? preload : "";
  while (!rest.empty()) {
    const size_t end = rest.find_first_of(" :");
    const std::string item(rest.substr(0, end));
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    if (item.find("libsimport") == std::string::npos) continue;
    if (void* library = ::dlopen(item.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
      return reinterpret_cast<OpenCall>(::dlsym(library, "open"));
    }
  }
  return nullptr;
}

bool IsNullDevice(const char* path) {
  struct stat node {};
  return ::stat(path, &node) == 0 && S_ISCHR(node.st_mode) && major(node.st_rdev) == 1 &&
         minor(node.st_rdev) == 3;
}

}  // namespace

int main(int argc, char** argv) {
  const OpenCall library_open = LibraryOpen();
  if (library_open == nullptr || !IsNullDevice("/dev/ttyS0")) {
    std::fputs(
        "simport_probe: libsimport is not loaded or /dev/ttyS0 is not the null device; "
        "run me behind the guard\n",
        stderr);
    return 125;
  }
  if (argc == 2 && std::string_view(argv[1]) == "open-null") {
    // Through a plain pointer: the declared open may not be handed a null path at all.
    const int fd = library_open(nullptr, O_RDONLY);
    std::printf("open-null: %s\n", fd < 0 ? std::strerror(errno) : "succeeded");
    return 0;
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
    std::fputs("usage: simport_probe open-null|CALL\n", stderr);
    return 2;
  }
  const long result = call->second();
  std::printf("%s: %s\n", call->first.c_str(), result < 0 ? "failed" : "succeeded");
  return 0;
}
