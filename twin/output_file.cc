#include "twin/output_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace twin {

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

}  // namespace

std::string CheckOutputPath(const std::string& path) {
  if (path.empty()) return "no file name";
  // Looked at before any open: opening a device is already doing something to it.
  struct stat st {};
  struct statfs fs {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (::statfs(path.c_str(), &fs) != 0) return std::strerror(errno);
  } else {
    if (errno != ENOENT) return std::strerror(errno);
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

}  // namespace twin
