#include "wire/output_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace wire {

namespace {

// File systems whose files are the kernel's settings and state, not data.
constexpr std::array<long, 18> kKernelFileSystems = {PROC_SUPER_MAGIC,
                                                     SYSFS_MAGIC,
                                                     DEBUGFS_MAGIC,
                                                     TRACEFS_MAGIC,
                                                     SECURITYFS_MAGIC,
                                                     CGROUP_SUPER_MAGIC,
                                                     CGROUP2_SUPER_MAGIC,
                                                     BPF_FS_MAGIC,
                                                     0x62656570 /*configfs*/,
                                                     PSTOREFS_MAGIC,
                                                     EFIVARFS_MAGIC,
                                                     SELINUX_MAGIC,
                                                     SMACK_MAGIC,
                                                     0x65735543 /*fusectl*/,
                                                     BINFMTFS_MAGIC,
                                                     DEVPTS_SUPER_MAGIC,
                                                     NSFS_MAGIC,
                                                     0x19800202 /*mqueue*/};

bool OnKernelFileSystem(const struct statfs& fs) {
  for (const long type : kKernelFileSystems) {
    if (static_cast<long>(fs.f_type) == type) return true;
  }
  return false;
}

std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Absolute(const std::string& path) {
  if (path.starts_with('/')) return path;
  char here[PATH_MAX];
  if (::getcwd(here, sizeof here) == nullptr) return path;
  return std::string(here) + "/" + path;
}

// Where path leads, as far as it leads anywhere: links followed also where they end in nothing
// (a converter unplugged leaves its by-id link dangling), the folders resolved, the name kept.
std::string Resolved(std::string path) {
  for (int links = 0; links < 40; ++links) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) break;
    const std::string to(target, static_cast<size_t>(n));
    path = to.starts_with('/') ? to : Folder(path) + "/" + to;
  }
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string resolved = real;
    std::free(real);
    return resolved;
  }
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (char* real = ::realpath(Folder(path).c_str(), nullptr)) {
    std::string resolved = std::string(real) + (std::string_view(real) == "/" ? "" : "/") + name;
    std::free(real);
    return resolved;
  }
  return Absolute(path);
}

bool IsSerialDevicePath(std::string_view path) {
  for (const std::string_view prefix :
       {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM", "/dev/serial/"}) {
    if (path.starts_with(prefix)) return true;
  }
  return false;
}

// Why a path under /dev may not take a file, by its name as given and by where it leads: it
// names a serial device, present or not, whose node a plugged-in converter would be; or it is
// among the devices, where a regular file is never what anyone meant.
std::string DeviceFolderProblem(const std::string& path) {
  const std::string names[] = {std::filesystem::path(Absolute(path)).lexically_normal().string(),
                               Resolved(path)};
  for (const std::string& name : names) {
    if (IsSerialDevicePath(name)) return "a serial device name";
  }
  for (const std::string& name : names) {
    if (name == "/dev" || name.starts_with("/dev/")) return "under /dev, which holds devices";
  }
  return "";
}

// Standard output or error already being the file: what the program writes there would be
// mixed into it.
std::string StandardStreamProblem(const struct stat& file) {
  const struct {
    int fd;
    const char* name;
  } streams[] = {{STDOUT_FILENO, "standard output"}, {STDERR_FILENO, "standard error"}};
  for (const auto& stream : streams) {
    struct stat st {};
    if (::fstat(stream.fd, &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino) {
      return std::string("the file ") + stream.name + " already is";
    }
  }
  return "";
}

}  // namespace

std::string CheckOutputPath(const std::string& path) {
  if (path.empty()) return "no file name";
  // Looked at before any open: opening a device is already doing something to it.
  struct stat st {};
  struct statfs fs {};
  const bool there = ::stat(path.c_str(), &st) == 0;
  const int missing = there ? 0 : errno;
  if (there) {
    if (std::string why = StandardStreamProblem(st); !why.empty()) return why;
  }
  if (std::string why = DeviceFolderProblem(path); !why.empty()) return why;
  if (there) {
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (::statfs(path.c_str(), &fs) != 0) return std::strerror(errno);
  } else {
    if (missing != ENOENT) return std::strerror(missing);
    const std::string folder = Folder(path);
    if (::stat(folder.c_str(), &st) != 0) return "no folder " + folder;
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
    if (::statfs(folder.c_str(), &fs) != 0) return std::strerror(errno);
  }
  if (OnKernelFileSystem(fs)) return "on a kernel file system, whose files are settings";
  return "";
}

OutputFile OpenOutputFile(const std::string& path) {
  OutputFile file;
  if (std::string why = CheckOutputPath(path); !why.empty()) {
    file.error = std::move(why);
    return file;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    file.error = std::strerror(errno);
    return file;
  }
  // And again on what was opened, for a path that changed in between.
  struct stat st {};
  struct statfs fs {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    file.error = "not a regular file";
  } else if (std::string why = StandardStreamProblem(st); !why.empty()) {
    file.error = std::move(why);
  } else if (::fstatfs(fd, &fs) != 0 || OnKernelFileSystem(fs)) {
    file.error = "on a kernel file system, whose files are settings";
  } else if (::ftruncate(fd, 0) != 0) {
    file.error = std::strerror(errno);
  }
  if (!file.error.empty()) {
    ::close(fd);
    return file;
  }
  file.fd = fd;
  return file;
}

}  // namespace wire
