// libtolvik-i2cdev, the door: preloaded into a program (LD_PRELOAD), it gives an open of
// /dev/i2c-N or /dev/i2c/N, for a bus that a tolvik-i2cd serves, a descriptor connected to that
// server, and answers the i2c-dev ioctls and read() and write() on it as the kernel would. Every
// other path, every bus no server of ours serves, and every other descriptor go to the system
// untouched.
//
// The server is found by the bus number: the socket i2c-N in $TOLVIK_I2CD_DIR, else in
// $XDG_RUNTIME_DIR/tolvik-i2cd, else in /tmp/tolvik-i2cd-UID. What the kernel keeps per open
// file (the address, 10-bit addressing, PEC) is kept here, per open file too: copies made with
// dup, dup2, dup3 and fcntl share it, as they share a kernel file. A child made by fork gets
// connections of its own, starting from the parent's settings. A copy that crosses exec, and
// what glibc closes or opens inside itself (fclose, fopen), is not followed.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "i2cdev/client.h"
#include "i2cdev/place.h"
#include "i2cdev/protocol.h"

namespace {

// I2C_CLIENT_PEC, a client's flag of the kernel's own (include/linux/i2c.h), not in the uapi.
constexpr uint16_t kClientPec = 0x04;

using i2cdev::Kind;
using i2cdev::Reply;
using i2cdev::Request;

// The next definition of each call taken over: glibc's, normally.
struct Next {
  int (*open)(const char*, int, ...);
  int (*open64)(const char*, int, ...);
  int (*openat)(int, const char*, int, ...);
  int (*openat64)(int, const char*, int, ...);
  int (*close)(int);
  int (*close_range)(unsigned, unsigned, int);
  int (*dup)(int);
  int (*dup2)(int, int);
  int (*dup3)(int, int, int);
  int (*fcntl)(int, int, ...);
  int (*fcntl64)(int, int, ...);
  int (*ioctl)(int, unsigned long, ...);
  ssize_t (*read)(int, void*, size_t);
  ssize_t (*write)(int, const void*, size_t);
  ssize_t (*read_chk)(int, void*, size_t, size_t);
};

template <typename F>
F Find(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

const Next& TheNext() {
  static const Next next = [] {
    Next n{};
    n.open = Find<decltype(n.open)>("open");
    n.open64 = Find<decltype(n.open64)>("open64");
    n.openat = Find<decltype(n.openat)>("openat");
    n.openat64 = Find<decltype(n.openat64)>("openat64");
    n.close = Find<decltype(n.close)>("close");
    n.close_range = Find<decltype(n.close_range)>("close_range");
    n.dup = Find<decltype(n.dup)>("dup");
    n.dup2 = Find<decltype(n.dup2)>("dup2");
    n.dup3 = Find<decltype(n.dup3)>("dup3");
    n.fcntl = Find<decltype(n.fcntl)>("fcntl");
    n.fcntl64 = Find<decltype(n.fcntl64)>("fcntl64");
    n.ioctl = Find<decltype(n.ioctl)>("ioctl");
    n.read = Find<decltype(n.read)>("read");
    n.write = Find<decltype(n.write)>("write");
    n.read_chk = Find<decltype(n.read_chk)>("__read_chk");
    if (n.open64 == nullptr) n.open64 = n.open;
    if (n.openat64 == nullptr) n.openat64 = n.openat;
    if (n.fcntl64 == nullptr) n.fcntl64 = n.fcntl;
    return n;
  }();
  return next;
}

// One open of a served bus: what the kernel keeps in its struct file and i2c_client.
struct File {
  std::mutex mutex;     // one request at a time on the connection, and the settings below
  int connection = -1;  // the door's own copy of the socket, which no program can close
  uint32_t bus = 0;
  uint64_t functionality = 0;
  uint16_t address = 0;  // a new descriptor starts at address 0
  bool ten_bit = false;
  bool pec = false;
  ~File() {
    if (connection >= 0) TheNext().close(connection);
  }
};

// The descriptors of served buses, by number. files_open lets every other call pass without
// taking the lock.
std::mutex table_mutex;
std::unordered_map<int, std::shared_ptr<File>>& Table() {
  static auto* table = new std::unordered_map<int, std::shared_ptr<File>>();
  return *table;
}
std::atomic<size_t> files_open{0};

std::shared_ptr<File> FileOf(int fd) {
  if (files_open.load(std::memory_order_acquire) == 0) return nullptr;
  std::lock_guard lock(table_mutex);
  const auto found = Table().find(fd);
  return found == Table().end() ? nullptr : found->second;
}

void Forget(int fd) {
  if (files_open.load(std::memory_order_acquire) == 0) return;
  std::shared_ptr<File> gone;  // closed outside the lock
  std::lock_guard lock(table_mutex);
  const auto found = Table().find(fd);
  if (found == Table().end()) return;
  gone = std::move(found->second);
  Table().erase(found);
  files_open.store(Table().size(), std::memory_order_release);
}

void Keep(int fd, std::shared_ptr<File> file) {
  std::lock_guard lock(table_mutex);
  Table()[fd] = std::move(file);
  files_open.store(Table().size(), std::memory_order_release);
}

int Fail(int error) {
  errno = error;
  return -1;
}

// A connection to the server of bus, in the folder the door looks in.
int Connect(uint32_t bus, i2cdev::Hello& hello) {
  return i2cdev::Connect(i2cdev::SocketPath(i2cdev::DoorDirectory(), bus), hello);
}

// The open of path with flags, when it is a served bus: the descriptor, or -1 with errno; or
// false in served when the system is to open it.
int OpenServed(const std::string& path, int flags, bool& served) {
  served = false;
  uint32_t bus = 0;
  if (!i2cdev::BusOfPath(path, bus)) return -1;
  i2cdev::Hello hello;
  const int connection = Connect(bus, hello);
  if (connection < 0 && errno == ENOENT) return -1;
  served = true;
  if (connection < 0) return -1;
  auto file = std::make_shared<File>();
  file->connection = connection;
  file->bus = bus;
  file->functionality = hello.functionality;
  const int fd =
      TheNext().fcntl(connection, (flags & O_CLOEXEC) != 0 ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
  if (fd < 0) return -1;
  Keep(fd, std::move(file));
  return fd;
}

// The path an open names, made absolute for the test above; "" when it cannot name a bus.
std::string Absolute(int dirfd, const char* path) {
  if (path == nullptr || std::strstr(path, "i2c") == nullptr) {
    // "N" opened in /dev/i2c is the one name of a bus without "i2c" in it.
    if (path == nullptr || path[0] == '\0' || path[0] == '/' ||
        std::strspn(path, "0123456789") != std::strlen(path)) {
      return "";
    }
  }
  if (path[0] == '/') return path;
  std::string base;
  if (dirfd == AT_FDCWD) {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return "";
    base = cwd;
  } else {
    char link[PATH_MAX];
    const ssize_t n =
        ::readlink(("/proc/self/fd/" + std::to_string(dirfd)).c_str(), link, sizeof link - 1);
    if (n <= 0) return "";
    base.assign(link, static_cast<size_t>(n));
  }
  return base + "/" + path;
}

int ModeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, int) : 0;
}

// A descriptor the system has just handed out is no longer one of ours, whatever it was: its
// number may have been freed behind the door's back (fclose, close_range).
int Fresh(int fd) {
  if (fd >= 0) Forget(fd);
  return fd;
}

template <typename Real>
int Open(int dirfd, const char* path, int flags, int mode, Real real) {
  const std::string absolute = Absolute(dirfd, path);
  if (!absolute.empty()) {
    bool served = false;
    const int fd = OpenServed(absolute, flags, served);
    if (served) return fd;
  }
  return Fresh(real(mode));
}

// One request and its reply on the file's connection, the file's lock held.
Reply Exchange(File& file, const Request& request) {
  return i2cdev::Exchange(file.connection, request);
}

int Result(const Reply& reply) { return reply.result < 0 ? Fail(-reply.result) : reply.result; }

uint16_t ClientFlags(const File& file) {
  return static_cast<uint16_t>((file.ten_bit ? I2C_M_TEN : 0) | (file.pec ? kClientPec : 0));
}

// I2C_RDWR, as i2cdev_ioctl_rdwr takes it apart.
int ReadWrite(File& file, const i2c_rdwr_ioctl_data* given) {
  if (given == nullptr) return Fail(EFAULT);
  const i2c_rdwr_ioctl_data arg = *given;
  if (arg.msgs == nullptr || arg.nmsgs == 0) return Fail(EINVAL);
  if (arg.nmsgs > I2C_RDWR_IOCTL_MAX_MSGS) return Fail(EINVAL);
  i2cdev::TransferRequest request;
  for (uint32_t i = 0; i < arg.nmsgs; ++i) {
    const i2c_msg& m = arg.msgs[i];
    if (m.len > tolvik::kMaxMessageBytes) return Fail(EINVAL);
    if (m.len > 0 && m.buf == nullptr) return Fail(EFAULT);
    tolvik::Message message;
    message.address = m.addr;
    // The kernel's own mark of a buffer it copied: no business of the wire.
    message.flags = static_cast<uint16_t>(m.flags & ~I2C_M_DMA_SAFE);
    if ((m.flags & I2C_M_RECV_LEN) != 0) {
      if ((m.flags & I2C_M_RD) == 0 || m.len == 0 || m.buf[0] < 1 ||
          m.len < m.buf[0] + I2C_SMBUS_BLOCK_MAX) {
        return Fail(EINVAL);
      }
      message.data.resize(m.buf[0]);
    } else if ((m.flags & I2C_M_RD) != 0) {
      message.data.resize(m.len);
    } else {
      message.data.assign(m.buf, m.buf + m.len);
    }
    request.messages.push_back(std::move(message));
  }
  const Reply reply = Exchange(file, request);
  if (reply.result < 0) return Result(reply);
  // Each read's bytes, as long as it came back, into the caller's buffer.
  size_t at = 0;
  for (uint32_t i = 0; i < arg.nmsgs; ++i) {
    const i2c_msg& m = arg.msgs[i];
    if ((m.flags & I2C_M_RD) == 0) continue;
    uint16_t length = 0;
    if (reply.data.size() < at + sizeof length) return Fail(EIO);
    std::memcpy(&length, reply.data.data() + at, sizeof length);
    at += sizeof length;
    if (length > m.len || reply.data.size() < at + length) return Fail(EIO);
    std::memcpy(m.buf, reply.data.data() + at, length);
    at += length;
  }
  return reply.result;
}

// I2C_SMBUS, as i2cdev_ioctl_smbus checks and copies it.
int Smbus(File& file, const i2c_smbus_ioctl_data* given) {
  if (given == nullptr) return Fail(EFAULT);
  const i2c_smbus_ioctl_data arg = *given;
  if (arg.size > I2C_SMBUS_I2C_BLOCK_DATA) return Fail(EINVAL);
  if (arg.read_write != I2C_SMBUS_READ && arg.read_write != I2C_SMBUS_WRITE) return Fail(EINVAL);
  i2cdev::SmbusRequest request;
  request.read_write = arg.read_write;
  request.command = arg.command;
  request.size = arg.size;
  const bool no_data = arg.size == I2C_SMBUS_QUICK ||
                       (arg.size == I2C_SMBUS_BYTE && arg.read_write == I2C_SMBUS_WRITE);
  size_t data_size = 0;
  bool copy_back = false;
  if (!no_data) {
    if (arg.data == nullptr) return Fail(EINVAL);
    if (arg.size == I2C_SMBUS_BYTE || arg.size == I2C_SMBUS_BYTE_DATA) {
      data_size = sizeof arg.data->byte;
    } else if (arg.size == I2C_SMBUS_WORD_DATA || arg.size == I2C_SMBUS_PROC_CALL) {
      data_size = sizeof arg.data->word;
    } else {
      data_size = sizeof arg.data->block;
    }
    if (arg.size == I2C_SMBUS_PROC_CALL || arg.size == I2C_SMBUS_BLOCK_PROC_CALL ||
        arg.size == I2C_SMBUS_I2C_BLOCK_DATA || arg.read_write == I2C_SMBUS_WRITE) {
      std::memcpy(request.data.data(), arg.data, data_size);
    }
    copy_back = arg.size == I2C_SMBUS_PROC_CALL || arg.size == I2C_SMBUS_BLOCK_PROC_CALL ||
                arg.read_write == I2C_SMBUS_READ;
  }
  std::unique_lock lock(file.mutex);
  request.address = file.address;
  request.flags = ClientFlags(file);
  const Reply reply = Exchange(file, request);
  lock.unlock();
  if (reply.result < 0) return Result(reply);
  if (copy_back) std::memcpy(arg.data, reply.data.data(), data_size);
  return 0;
}

int Control(File& file, unsigned long request, void* arg) {
  const auto value = reinterpret_cast<unsigned long>(arg);
  switch (request) {
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE: {
      // No driver of the kernel's holds an address of this bus: I2C_SLAVE is never EBUSY.
      std::lock_guard lock(file.mutex);
      if (value > 0x3ff || (!file.ten_bit && value > 0x7f)) return Fail(EINVAL);
      file.address = static_cast<uint16_t>(value);
      return 0;
    }
    case I2C_TENBIT: {
      std::lock_guard lock(file.mutex);
      file.ten_bit = value != 0;
      return 0;
    }
    case I2C_PEC: {
      std::lock_guard lock(file.mutex);
      file.pec = value != 0;
      return 0;
    }
    case I2C_FUNCS:
      if (arg == nullptr) return Fail(EFAULT);
      *static_cast<unsigned long*>(arg) = file.functionality;
      return 0;
    case I2C_RETRIES:
    case I2C_TIMEOUT: {
      if (value > (request == I2C_RETRIES ? INT_MAX : INT_MAX / 10)) return Fail(EINVAL);
      std::lock_guard lock(file.mutex);
      return Result(Exchange(
          file,
          i2cdev::SettingRequest{request == I2C_RETRIES ? Kind::kRetries : Kind::kTimeout, value}));
    }
    case I2C_RDWR: {
      std::lock_guard lock(file.mutex);
      return ReadWrite(file, static_cast<const i2c_rdwr_ioctl_data*>(arg));
    }
    case I2C_SMBUS:
      return Smbus(file, static_cast<const i2c_smbus_ioctl_data*>(arg));
    default:
      return Fail(ENOTTY);
  }
}

// read() and write(): one plain message to the file's address, at most 8192 bytes.
ssize_t Plain(File& file, void* buffer, size_t count, bool read) {
  count = std::min(count, tolvik::kMaxMessageBytes);
  std::lock_guard lock(file.mutex);
  const auto flags = static_cast<uint16_t>((file.ten_bit ? I2C_M_TEN : 0) | (read ? I2C_M_RD : 0));
  tolvik::Message message{file.address, flags, {}};
  if (read) {
    message.data.resize(count);
  } else {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    message.data.assign(bytes, bytes + count);
  }
  const Reply reply = Exchange(file, i2cdev::TransferRequest{{std::move(message)}});
  if (reply.result < 0) return Result(reply);
  if (reply.result != 1) return Fail(EIO);
  if (read) {
    if (reply.data.size() != sizeof(uint16_t) + count) return Fail(EIO);
    std::memcpy(buffer, reply.data.data() + sizeof(uint16_t), count);
  }
  return static_cast<ssize_t>(count);
}

int Duplicated(int from, int to) {
  if (to < 0) return to;
  Forget(to);
  if (std::shared_ptr<File> file = FileOf(from)) Keep(to, std::move(file));
  return to;
}

template <typename Real>
int Fcntl(Real real, int fd, int command, va_list arguments) {
  void* arg = va_arg(arguments, void*);
  const int result = real(fd, command, arg);
  if (command == F_DUPFD || command == F_DUPFD_CLOEXEC) return Duplicated(fd, result);
  return result;
}

// A child of fork: the parent's connections are the parent's, so each of its files gets a
// connection of its own, with the parent's settings, on the same descriptor numbers. The lock of
// a parent's file may be held by a thread the child does not have: those files are left behind,
// never unlocked or destroyed, and only their connections let go.
void Reconnect() {
  std::unordered_map<File*, std::shared_ptr<File>> renewed;
  for (auto& [fd, file] : Table()) {
    std::shared_ptr<File>& fresh = renewed[file.get()];
    if (!fresh) {
      fresh = std::make_shared<File>();
      fresh->bus = file->bus;
      fresh->functionality = file->functionality;
      fresh->address = file->address;
      fresh->ten_bit = file->ten_bit;
      fresh->pec = file->pec;
      i2cdev::Hello hello;
      fresh->connection = Connect(file->bus, hello);
    }
    const int flags = TheNext().fcntl(fd, F_GETFD);
    if (fresh->connection >= 0) {
      TheNext().dup3(fresh->connection, fd, (flags & FD_CLOEXEC) != 0 ? O_CLOEXEC : 0);
    }
    new std::shared_ptr<File>(std::move(file));  // NOLINT: left behind on purpose
    file = fresh;
  }
  for (const auto& [old, fresh] : renewed) {
    TheNext().close(old->connection);
    old->connection = -1;
  }
}

__attribute__((constructor)) void Load() {
  (void)TheNext();
  ::pthread_atfork([] { table_mutex.lock(); }, [] { table_mutex.unlock(); },
                   [] {
                     Reconnect();
                     table_mutex.unlock();
                   });
}

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Open(AT_FDCWD, path, flags, mode, [&](int m) { return TheNext().open(path, flags, m); });
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Open(AT_FDCWD, path, flags, mode, [&](int m) { return TheNext().open64(path, flags, m); });
}

int __open_2(const char* path, int flags) {
  return Open(AT_FDCWD, path, flags, 0, [&](int) { return TheNext().open(path, flags); });
}

int __open64_2(const char* path, int flags) {
  return Open(AT_FDCWD, path, flags, 0, [&](int) { return TheNext().open64(path, flags); });
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Open(dirfd, path, flags, mode,
              [&](int m) { return TheNext().openat(dirfd, path, flags, m); });
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Open(dirfd, path, flags, mode,
              [&](int m) { return TheNext().openat64(dirfd, path, flags, m); });
}

int __openat_2(int dirfd, const char* path, int flags) {
  return Open(dirfd, path, flags, 0, [&](int) { return TheNext().openat(dirfd, path, flags); });
}

int __openat64_2(int dirfd, const char* path, int flags) {
  return Open(dirfd, path, flags, 0, [&](int) { return TheNext().openat64(dirfd, path, flags); });
}

int close(int fd) {
  Forget(fd);
  return TheNext().close(fd);
}

int close_range(unsigned first, unsigned last, int flags) {
  const int result =
      TheNext().close_range != nullptr ? TheNext().close_range(first, last, flags) : Fail(ENOSYS);
  if (result == 0 && (flags & CLOSE_RANGE_CLOEXEC) == 0 && files_open.load() != 0) {
    std::vector<int> gone;
    {
      std::lock_guard lock(table_mutex);
      for (const auto& [fd, file] : Table()) {
        if (static_cast<unsigned>(fd) >= first && static_cast<unsigned>(fd) <= last) {
          gone.push_back(fd);
        }
      }
    }
    for (const int fd : gone) Forget(fd);
  }
  return result;
}

int dup(int fd) { return Duplicated(fd, TheNext().dup(fd)); }

int dup2(int from, int to) {
  if (from == to) return TheNext().dup2(from, to);
  return Duplicated(from, TheNext().dup2(from, to));
}

int dup3(int from, int to, int flags) { return Duplicated(from, TheNext().dup3(from, to, flags)); }

int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  const int result = Fcntl(TheNext().fcntl, fd, command, arguments);
  va_end(arguments);
  return result;
}

int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  const int result = Fcntl(TheNext().fcntl64, fd, command, arguments);
  va_end(arguments);
  return result;
}

int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* arg = va_arg(arguments, void*);
  va_end(arguments);
  std::shared_ptr<File> file = FileOf(fd);
  if (!file) return TheNext().ioctl(fd, request, arg);
  // What the kernel answers for every file before its driver sees the call.
  if (request == FIOCLEX || request == FIONCLEX || request == FIONBIO || request == FIOASYNC) {
    return TheNext().ioctl(fd, request, arg);
  }
  return Control(*file, request, arg);
}

ssize_t read(int fd, void* buffer, size_t count) {
  std::shared_ptr<File> file = FileOf(fd);
  if (!file) return TheNext().read(fd, buffer, count);
  return Plain(*file, buffer, count, true);
}

ssize_t __read_chk(int fd, void* buffer, size_t count, size_t room) {
  std::shared_ptr<File> file = FileOf(fd);
  if (!file) return TheNext().read_chk(fd, buffer, count, room);
  // As glibc's own check ends a program that reads past its buffer.
  if (count > room) std::abort();
  return Plain(*file, buffer, count, true);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  std::shared_ptr<File> file = FileOf(fd);
  if (!file) return TheNext().write(fd, buffer, count);
  return Plain(*file, const_cast<void*>(buffer), count, false);
}

}  // extern "C"
#pragma GCC visibility pop
