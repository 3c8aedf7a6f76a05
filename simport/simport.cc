// libsimport: a serial port for the real binaries, answered by the simulated board. Loaded with
// LD_PRELOAD it takes the port calls (open, isatty, flock, the line ioctls, close) on the chosen
// device paths and passes every other call through. Nothing it answers ever reaches a device:
// a simulated descriptor is a lock file of its own.
//
// It also answers the sysfs link a program reads to learn a port's driver
// (/sys/class/tty/NAME/device/driver): a board device's is its converter's driver
// (--converter), every other serial device has none.
//
// Configured from the environment, each list of devices a comma list of COMn (COM1 is
// /dev/ttyS0) or serial device paths, with no empty name; a device of the board may be in one
// of the lists of faults as well, and then has that fault, but in no two of them:
//   TOLVIK_SIMPORT_DEVICES=COM1,...  the devices that carry the board (one board for all)
//   TOLVIK_SIMPORT_BOARD="--absent converter --ain=0=1.2"  board options as tolvik-sim reads
//                                them, in words split at blanks
//   TOLVIK_SIMPORT_BUSY=...      held by someone else: flock fails with EWOULDBLOCK
//   TOLVIK_SIMPORT_MISSING=...   open fails with ENOENT
//   TOLVIK_SIMPORT_DENIED=...    open fails with EACCES
//   TOLVIK_SIMPORT_NOT_TTY=...   opens, but isatty says no (ENOTTY)
//   TOLVIK_SIMPORT_VANISH_AFTER=N  on a board device, call N and every later call fail with EIO
//                                (calls on its descriptors, isatty being call 1)
//   TOLVIK_SIMPORT_LOCKS=DIR     one lock file per device in DIR, so that processes contend for a
//                                device as they would for a real one
//   TOLVIK_SIMPORT_RECORD=FILE   what the board and the library saw, rewritten in place at every
//                                change; FILE must be a regular file or a new one in a folder
//                                that exists, never on a kernel file system (wire/output_file.h),
//                                or the library ends the process as it loads, with 125. Its
//                                links are resolved as the process sees them. A process that
//                                could not write it says so once, and ends with 122 where it
//                                would have ended with 0
//   _TOLVIK_SIMPORT_NEW_RECORD=1 set by the guard for its command: the process empties the
//                                record as it loads, and takes the setting out of its
//                                environment, so that no process it starts empties it again
//   TOLVIK_SIMPORT_CHECK_ONLY=1  the library reads all but the record, says what is wrong with
//                                it in one line on standard error and ends the process as it
//                                loads: with 125 when something is wrong, else with 0
// A configuration it cannot use ends the process as it loads, with 125 and one line.
// Any other serial device path (/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*) is missing. A call the
// port has no business making on a simulated descriptor fails, says so on standard error and
// is marked in the record.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/board_options.h"
#include "cli/command_line.h"
#include "serial/com_name.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/options.h"
#include "tolvik/sim/ports.h"
#include "wire/output_file.h"

namespace {

// The next definition of each call we take over, normally libc's.
struct Real {
  int (*open)(const char*, int, ...);
  int (*openat)(int, const char*, int, ...);
  int (*close)(int);
  ssize_t (*readlink)(const char*, char*, size_t);
  int (*isatty)(int);
  int (*tcgetattr)(int, termios*);
  int (*tcsetattr)(int, int, const termios*);
  int (*tcflush)(int, int);
  int (*tcdrain)(int);
  int (*tcflow)(int, int);
  int (*tcsendbreak)(int, int);
  int (*cfsetispeed)(termios*, speed_t);
  int (*cfsetospeed)(termios*, speed_t);
  int (*cfsetspeed)(termios*, speed_t);
  int (*flock)(int, int);
  int (*ioctl)(int, unsigned long, ...);
  int (*fcntl)(int, int, ...);
  int (*dup)(int);
  int (*dup2)(int, int);
  int (*dup3)(int, int, int);
  ssize_t (*read)(int, void*, size_t);
  ssize_t (*write)(int, const void*, size_t);
  ssize_t (*readv)(int, const iovec*, int);
  ssize_t (*writev)(int, const iovec*, int);
  ssize_t (*pread64)(int, void*, size_t, off64_t);
  ssize_t (*pwrite64)(int, const void*, size_t, off64_t);
};

template <typename F>
void Bind(F& function, const char* name) {
  function = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
  if (function == nullptr) {
    static constexpr char kText[] = "simport: a call to take over is missing from libc\n";
    (void)!::syscall(SYS_write, STDERR_FILENO, kText, sizeof kText - 1);
    std::abort();
  }
}

const Real& Next() {
  static const Real real = [] {
    Real r{};
    Bind(r.open, "open");
    Bind(r.openat, "openat");
    Bind(r.close, "close");
    Bind(r.readlink, "readlink");
    Bind(r.isatty, "isatty");
    Bind(r.tcgetattr, "tcgetattr");
    Bind(r.tcsetattr, "tcsetattr");
    Bind(r.tcflush, "tcflush");
    Bind(r.tcdrain, "tcdrain");
    Bind(r.tcflow, "tcflow");
    Bind(r.tcsendbreak, "tcsendbreak");
    Bind(r.cfsetispeed, "cfsetispeed");
    Bind(r.cfsetospeed, "cfsetospeed");
    Bind(r.cfsetspeed, "cfsetspeed");
    Bind(r.flock, "flock");
    Bind(r.ioctl, "ioctl");
    Bind(r.fcntl, "fcntl");
    Bind(r.dup, "dup");
    Bind(r.dup2, "dup2");
    Bind(r.dup3, "dup3");
    Bind(r.read, "read");
    Bind(r.write, "write");
    Bind(r.readv, "readv");
    Bind(r.writev, "writev");
    Bind(r.pread64, "pread64");
    Bind(r.pwrite64, "pwrite64");
    return r;
  }();
  return real;
}

// Which descriptors are ours, readable without a lock: the X connection of a window program
// and the console of every program go through read and write all the time, from any thread.
constexpr int kMaxFd = 4096;
std::array<std::atomic<bool>, kMaxFd> simulated{};

bool IsSimulated(int fd) {
  return fd >= 0 && fd < kMaxFd && simulated[static_cast<size_t>(fd)].load();
}

bool IsSerialPath(std::string_view path) {
  return path.starts_with("/dev/ttyS") || path.starts_with("/dev/ttyUSB") ||
         path.starts_with("/dev/ttyACM");
}

void Say(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = Next().write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

std::string Text(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr ? value : "";
}

// The items of text between the separators, empty ones left out.
std::vector<std::string> Split(std::string_view text, std::string_view separators) {
  std::vector<std::string> items;
  while (true) {
    const size_t end = text.find_first_of(separators);
    if (const std::string_view item = text.substr(0, end); !item.empty()) {
      items.emplace_back(item);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return items;
}

// The names of a comma list, empty ones kept: "COM1,,COM2" has three.
std::vector<std::string> Names(std::string_view list) {
  std::vector<std::string> names;
  while (true) {
    const size_t comma = list.find(',');
    names.emplace_back(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return names;
}

// What each device is; the world of simulated ports answers for it.
using Role = tolvik::sim::PortWorld::Role;
using Call = tolvik::sim::PortWorld::Call;

struct Config {
  std::map<std::string, Role> roles;
  tolvik::sim::BoardOptions board;
  long vanish_after = 0;  // 0: never
  std::string locks;
  std::string record;
  std::string error;  // what is wrong with the environment, "" when nothing
  std::string where;  // the variable it is wrong in
};

// The board's options, read as the guard, which hands them over as they were given to it,
// would read them.
std::string ReadBoard(std::string_view text, tolvik::sim::BoardOptions& options) {
  cli::CommandLine line("with-sim-port", "");
  cli::AddBoardOptions(line, options);
  if (std::string error = line.Parse(Split(text, " \t\n")); !error.empty()) return error;
  // Every process the guard starts has a board of its own, so no one of them can be the one
  // that leaves an EEPROM's bytes in its file: a file given would look kept and be lost.
  for (const tolvik::sim::Placement& placement : options.devices) {
    if (!placement.file.empty()) {
      return "--device " + placement.kind + "@...=" + placement.file +
             ": the guard's board keeps no file; each process has a board of its own";
    }
  }
  return "";
}

// A device's fault as the guard's option names it.
const char* FaultName(Role role) {
  switch (role) {
    case Role::kBoard:
      break;
    case Role::kBusy:
      return "busy";
    case Role::kMissing:
      return "missing";
    case Role::kDenied:
      return "denied";
    case Role::kNotTerminal:
      return "not-tty";
  }
  return "";
}

std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The record's path with its links resolved as this process sees them: /proc/self is this
// process here, where the guard, had it resolved the path, would have named a process of its
// own that is gone by now. A name that is not there yet keeps its last part, and a link to
// such a name leads to it.
std::string Resolved(const std::string& path, int links = 0) {
  if (char* full = ::realpath(path.c_str(), nullptr)) {
    std::string resolved = full;
    std::free(full);
    return resolved;
  }
  if (errno != ENOENT || links > 40) return path;
  std::array<char, 4096> target{};
  if (const ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1); n > 0) {
    std::string next(target.data(), static_cast<size_t>(n));
    if (next[0] != '/') next = Folder(path) + "/" + next;
    return Resolved(next, links + 1);
  }
  char* folder = ::realpath(Folder(path).c_str(), nullptr);
  if (folder == nullptr) return path;
  const std::string parent = folder;
  std::free(folder);
  return (parent == "/" ? "" : parent) + path.substr(path.find_last_of('/'));
}

Config ReadConfig() {
  Config config;
  const auto wrong = [&config](const char* variable, std::string error) {
    config.where = variable;
    config.error = std::move(error);
    return config;
  };
  // A fault wins over the board when a device is named with both (a board device that another
  // process holds); two faults for one device are a mistake, and so is an empty name.
  const std::pair<const char*, Role> lists[] = {{"TOLVIK_SIMPORT_DEVICES", Role::kBoard},
                                                {"TOLVIK_SIMPORT_BUSY", Role::kBusy},
                                                {"TOLVIK_SIMPORT_NOT_TTY", Role::kNotTerminal},
                                                {"TOLVIK_SIMPORT_DENIED", Role::kDenied},
                                                {"TOLVIK_SIMPORT_MISSING", Role::kMissing}};
  // Each device with a fault: the name it was given and the fault.
  std::map<std::string, std::pair<std::string, Role>> faults;
  for (const auto& [variable, role] : lists) {
    const std::string list = Text(variable);
    if (list.empty()) continue;  // none
    for (const std::string& item : Names(list)) {
      if (item.empty()) return wrong(variable, "an empty device name in '" + list + "'");
      const std::optional<std::string> device = tolvik::serial::DevicePath(item);
      if (!device) return wrong(variable, "not a device: " + item);
      if (!IsSerialPath(*device)) return wrong(variable, "not a serial device: " + item);
      if (role != Role::kBoard) {
        const auto [fault, first] = faults.try_emplace(*device, item, role);
        if (!first && fault->second.second != role) {
          return wrong(variable, "one device with two faults: " + fault->second.first + " " +
                                     FaultName(fault->second.second) + " and " + item + " " +
                                     FaultName(role));
        }
      }
      config.roles[*device] = role;
    }
  }
  if (std::string error = ReadBoard(Text("TOLVIK_SIMPORT_BOARD"), config.board); !error.empty()) {
    return wrong("TOLVIK_SIMPORT_BOARD", std::move(error));
  }
  if (const std::string vanish = Text("TOLVIK_SIMPORT_VANISH_AFTER"); !vanish.empty()) {
    char* end = nullptr;
    config.vanish_after = std::strtol(vanish.c_str(), &end, 10);
    if (*end != '\0' || config.vanish_after < 0) {
      return wrong("TOLVIK_SIMPORT_VANISH_AFTER", "expected a count, got '" + vanish + "'");
    }
  }
  config.locks = Text("TOLVIK_SIMPORT_LOCKS");
  if (const std::string record = Text("TOLVIK_SIMPORT_RECORD"); !record.empty()) {
    config.record = Resolved(record);
  }
  return config;
}

std::string Hex(unsigned long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lX", value);
  return text;
}

std::string FlagsText(int flags) {
  std::string text;
  switch (flags & O_ACCMODE) {
    case O_RDONLY:
      text = "O_RDONLY";
      break;
    case O_WRONLY:
      text = "O_WRONLY";
      break;
    default:
      text = "O_RDWR";
      break;
  }
  int rest = flags & ~O_ACCMODE;
  const std::pair<int, const char*> known[] = {{O_NOCTTY, "O_NOCTTY"},   {O_NONBLOCK, "O_NONBLOCK"},
                                               {O_CLOEXEC, "O_CLOEXEC"}, {O_CREAT, "O_CREAT"},
                                               {O_TRUNC, "O_TRUNC"},     {O_APPEND, "O_APPEND"}};
  for (const auto& [flag, name] : known) {
    if ((rest & flag) == 0) continue;
    text += std::string("|") + name;
    rest &= ~flag;
  }
  if (rest != 0) text += "|" + Hex(static_cast<unsigned>(rest));
  return text;
}

std::string RequestName(unsigned long request) {
  switch (request) {
    case TIOCEXCL:
      return "TIOCEXCL";
    case TIOCNXCL:
      return "TIOCNXCL";
    case TIOCSBRK:
      return "TIOCSBRK";
    case TIOCCBRK:
      return "TIOCCBRK";
    case TIOCMBIS:
      return "TIOCMBIS";
    case TIOCMBIC:
      return "TIOCMBIC";
    case TIOCMGET:
      return "TIOCMGET";
    case TIOCMSET:
      return "TIOCMSET";
    case TCGETS:
      return "TCGETS";
    case TCSETS:
      return "TCSETS";
    case TCSETSW:
      return "TCSETSW";
    case TCSETSF:
      return "TCSETSF";
    case TCSBRK:
      return "TCSBRK";
    case TCSBRKP:
      return "TCSBRKP";
    case TCFLSH:
      return "TCFLSH";
    case TCXONC:
      return "TCXONC";
    default:
      return Hex(request);
  }
}

// Requests that would set the terminal's modes, speed or framing, or push data through it.
bool IsTermiosRequest(unsigned long request) {
  switch (request) {
    case TCSETS:
    case TCSETSW:
    case TCSETSF:
    case TCSETA:
    case TCSETAW:
    case TCSETAF:
    case TCSBRK:
    case TCSBRKP:
    case TCFLSH:
    case TCXONC:
    case TIOCSSERIAL:
      return true;
    default:
      // The termios2 forms, which carry arbitrary speeds.
      return _IOC_TYPE(request) == 'T' && _IOC_NR(request) >= 0x2B && _IOC_NR(request) <= 0x2D;
  }
}

class State {
 public:
  State() : config_(ReadConfig()), board_(config_.board), world_(board_) {
    // The program lives in the wall clock's time and waits on it for a late status, so the
    // converter's calls and its reports take their time there too.
    board_.serial_converter().KeepRealTime(tolvik::serial::SystemClock());
    for (const auto& [device, role] : config_.roles) {
      world_.Place(device, role, role == Role::kBoard ? config_.vanish_after : 0);
    }
    for (const char* key : {"open", "isatty", "tcgetattr", "flock", "close", "termios",
                            "ioctl TIOCEXCL", "ioctl TIOCSBRK", "ioctl TIOCCBRK", "ioctl TIOCMBIS",
                            "ioctl TIOCMBIC", "ioctl TIOCMGET"}) {
      calls_[key] = 0;
    }
  }

  const std::string& error() const { return config_.error; }
  const std::string& where() const { return config_.where; }
  const std::string& record() const { return config_.record; }
  bool record_lost() const { return record_failed_.load(); }

  // Why the record may not be written where it is asked for; "" when it may.
  std::string RecordProblem() const {
    if (config_.record.empty()) return "";
    // A serial device's name among the rest: its open would come back here as a port call.
    return wire::CheckOutputPath(config_.record);
  }

  // Empties the record for a run that starts: a record is always the run's own, empty when no
  // process of it used a port, never an earlier run's. Closed again, so that the program's own
  // descriptors are numbered as they would be without a record. Why it cannot be; "" when it was.
  std::string StartRecord() const {
    const wire::OutputFile file = wire::OpenOutputFile(config_.record);
    if (file.fd < 0) return file.error;
    Next().close(file.fd);
    return "";
  }

  // What sysfs links as the driver of tty NAME (/sys/class/tty/NAME/device/driver): the
  // converter's for a device of the board; no such entry for every other serial device, which
  // is missing here.
  ssize_t DriverLink(std::string_view name, char* buffer, size_t size) {
    std::lock_guard lock(mutex_);
    if (world_.RoleOf("/dev/" + std::string(name)) != Role::kBoard) {
      errno = ENOENT;
      return -1;
    }
    const std::string target =
        std::string("../../../../bus/usb-serial/drivers/") + board_.serial_converter().kind().driver;
    const size_t n = std::min(size, target.size());
    std::memcpy(buffer, target.data(), n);
    return static_cast<ssize_t>(n);
  }

  int Open(const std::string& path, int flags) {
    std::lock_guard lock(mutex_);
    used_ = true;
    ++calls_["open"];
    int fd = -1;
    int error = world_.Answer(path, Call::kOpen);
    if (error == 0) fd = StandIn(path, flags & O_CLOEXEC, error);
    std::string event = "event open " + path + " " + FlagsText(flags) + ": ";
    if (fd >= 0) {
      descriptors_[fd] = Descriptor{path};
      simulated[static_cast<size_t>(fd)].store(true);
      event += "fd " + std::to_string(fd);
    } else {
      event += std::strerror(error);
    }
    events_.push_back(event);
    WriteRecord();
    errno = error;
    return fd;
  }

  int IsTty(int fd) {
    std::lock_guard lock(mutex_);
    Descriptor* d = Find(fd, "isatty");
    if (d == nullptr) return 0;
    const int error = Answer(*d, Call::kTerminal);
    return error != 0 ? Fail(error, 0) : 1;
  }

  int GetAttr(int fd, termios* attributes, const char* kind) {
    std::lock_guard lock(mutex_);
    Descriptor* d = Find(fd, kind);
    if (d == nullptr) return -1;
    if (const int error = Answer(*d, Call::kTerminal); error != 0) return Fail(error, -1);
    if (attributes == nullptr) return Fail(EFAULT, -1);
    // What a freshly opened UART reports; nobody should care, since nobody may change it.
    *attributes = termios{};
    attributes->c_cflag = B9600 | CS8 | CREAD | HUPCL;
    return 0;
  }

  int Flock(int fd, int operation) {
    std::lock_guard lock(mutex_);
    Descriptor* d = Find(fd, "flock");
    if (d == nullptr) return -1;
    if (operation != (LOCK_EX | LOCK_NB)) {
      return Unexpected("flock " + Hex(static_cast<unsigned>(operation)), *d, EINVAL);
    }
    const int answer = Answer(*d, Call::kLock);
    if (answer == EIO) return Fail(EIO, -1);
    std::string event = "event lock " + d->device + ": ";
    // Whoever else holds it holds the lock file: other processes, and other descriptors of
    // this one.
    const int result = answer != 0 ? Fail(answer, -1) : Next().flock(fd, operation);
    const int error = errno;
    if (result == 0) {
      d->locked = true;
      event += "taken";
    } else {
      event += error == EWOULDBLOCK ? "held by another process" : std::strerror(error);
    }
    events_.push_back(event);
    WriteRecord();
    errno = error;
    return result;
  }

  int Ioctl(int fd, unsigned long request, void* argument) {
    std::lock_guard lock(mutex_);
    const std::string name = RequestName(request);
    Descriptor* d = Find(fd, "ioctl " + name);
    if (d == nullptr) return -1;
    if (IsTermiosRequest(request)) {
      ++calls_["termios"];
      return Unexpected("ioctl " + name, *d, EINVAL);
    }
    if (request == TCGETS) {
      --calls_["ioctl " + name];
      ++calls_["tcgetattr"];
      if (const int error = Answer(*d, Call::kTerminal); error != 0) return Fail(error, -1);
      *static_cast<termios*>(argument) = termios{};
      return 0;
    }
    const bool line = request == TIOCSBRK || request == TIOCCBRK || request == TIOCMBIS ||
                      request == TIOCMBIC || request == TIOCMGET;
    if (!line && request != TIOCEXCL) return Unexpected("ioctl " + name, *d, EINVAL);
    if ((request == TIOCMBIS || request == TIOCMBIC) &&
        (argument == nullptr || *static_cast<const int*>(argument) != TIOCM_DTR)) {
      return Unexpected("ioctl " + name + " of other lines than DTR", *d, EINVAL);
    }
    if (world_.RoleOf(d->device) != Role::kBoard)
      return Unexpected("ioctl " + name + " after a refused open", *d, ENOTTY);
    if (const int error = Answer(*d, Call::kLine); error != 0) return Fail(error, -1);
    tolvik::sim::Board& board = board_;
    tolvik::serial::Port& port = board.adapter();
    switch (request) {
      case TIOCSBRK:
        port.SetBreak(true);
        break;
      case TIOCCBRK:
        port.SetBreak(false);
        break;
      case TIOCMBIS:
        port.SetDtr(true);
        dtr_ = true;
        break;
      case TIOCMBIC:
        port.SetDtr(false);
        dtr_ = false;
        break;
      case TIOCMGET: {
        if (argument == nullptr) return Unexpected("ioctl TIOCMGET without a word", *d, EFAULT);
        const std::optional<uint8_t> word = port.ModemStatus();
        if (!word) return Fail(EIO, -1);
        *static_cast<int*>(argument) = InputBits(*word) | OutputBits();
        break;
      }
      default:  // TIOCEXCL: nobody else opens our stand-in anyway
        break;
    }
    if (board.monitor().transactions().size() != recorded_transactions_) WriteRecord();
    return 0;
  }

  int Close(int fd) {
    std::lock_guard lock(mutex_);
    const auto found = descriptors_.find(fd);
    if (found == descriptors_.end()) return Next().close(fd);
    ++calls_["close"];
    simulated[static_cast<size_t>(fd)].store(false);
    events_.push_back("event close " + found->second.device);
    descriptors_.erase(found);
    const int result = Next().close(fd);
    WriteRecord();
    return result;
  }

  // Calls that would set the terminal up, on a simulated descriptor.
  int Termios(int fd, const char* kind) {
    std::lock_guard lock(mutex_);
    Descriptor* d = Find(fd, kind);
    if (d == nullptr) return -1;
    ++calls_["termios"];
    return Unexpected(kind, *d, EINVAL);
  }

  // Speed settings touch only a termios structure, so they belong to no device; the port code
  // must not make them at all.
  void Speed(const char* kind) {
    std::lock_guard lock(mutex_);
    used_ = true;
    ++calls_["termios"];
    unexpected_.push_back(std::string(kind) + " (on no device)");
    Say(std::string("simport: unexpected ") + kind + "\n");
    WriteRecord();
  }

  // Data, descriptor copies and the like: no port carries data.
  int Other(int fd, const std::string& kind) {
    std::lock_guard lock(mutex_);
    Descriptor* d = Find(fd, kind);
    if (d == nullptr) return -1;
    return Unexpected(kind, *d, EIO);
  }

  void Final() {
    std::lock_guard lock(mutex_);
    WriteRecord();
  }

 private:
  struct Descriptor {
    std::string device;
    bool locked = false;
  };

  // The stand-in descriptor of a simulated device: its lock file, so that a second process
  // that takes the same device finds it locked, or an anonymous file when there are no lock
  // files. Never the device itself.
  int StandIn(const std::string& path, int cloexec, int& error) {
    int fd = -1;
    if (!config_.locks.empty()) {
      const std::string file = config_.locks + "/" + path.substr(path.rfind('/') + 1) + ".lock";
      fd = Next().open(file.c_str(), O_RDWR | O_CREAT | cloexec, 0666);
      if (fd < 0) {
        error = errno;
        Say("simport: cannot open the lock file " + file + ": " + std::strerror(error) + "\n");
        unexpected_.push_back("lock file " + file + " unusable");
        return -1;
      }
    } else {
      fd = ::memfd_create("simport", cloexec != 0 ? MFD_CLOEXEC : 0);
      if (fd < 0) error = errno;
    }
    if (fd >= kMaxFd) {
      Next().close(fd);
      error = EMFILE;
      unexpected_.push_back("descriptor beyond " + std::to_string(kMaxFd));
      return -1;
    }
    return fd;
  }

  // Counts the call; nullptr (with EBADF) when the descriptor was closed meanwhile.
  Descriptor* Find(int fd, const std::string& kind) {
    ++calls_[kind];
    const auto found = descriptors_.find(fd);
    if (found == descriptors_.end()) {
      errno = EBADF;
      return nullptr;
    }
    return &found->second;
  }

  // How the device answers a call on d; the first call that finds a device gone is an event.
  int Answer(const Descriptor& d, Call call) {
    const int error = world_.Answer(d.device, call);
    if (world_.vanished() > 0 && !vanish_recorded_) {
      vanish_recorded_ = true;
      events_.push_back("event vanished " + d.device);
      WriteRecord();
    }
    return error;
  }

  int Fail(int error, int result) {
    errno = error;
    return result;
  }

  int Unexpected(const std::string& what, const Descriptor& d, int error) {
    unexpected_.push_back(what + " on " + d.device);
    Say("simport: unexpected " + what + " on " + d.device + "; it fails\n");
    WriteRecord();
    return Fail(error, -1);
  }

  static int InputBits(uint8_t word) {
    int bits = 0;
    if (word & tolvik::serial::kCts) bits |= TIOCM_CTS;
    if (word & tolvik::serial::kDsr) bits |= TIOCM_DSR;
    if (word & tolvik::serial::kRing) bits |= TIOCM_RNG;
    if (word & tolvik::serial::kDcd) bits |= TIOCM_CAR;
    return bits;
  }

  // Output lines share the word on Linux, so a real port shows them too; the port code must
  // keep them out of the status word.
  int OutputBits() const { return TIOCM_RTS | (dtr_ ? TIOCM_DTR : 0); }

  // Rewrites the record in place, in the one file opened at the first write: never a new file
  // renamed over the name, which would replace whatever the name was, a device node even, for
  // every process on the machine. Only a process that used a serial device writes it: a shell
  // around the program loads this library too. (The guard's command has emptied it before.)
  void WriteRecord() {
    if (config_.record.empty() || !used_) return;
    const int saved_errno = errno;  // the program sees the errno of its own call
    const tolvik::wire::Monitor& monitor = board_.monitor();
    recorded_transactions_ = monitor.transactions().size();
    std::string text;
    for (const std::string& event : events_) text += event + "\n";
    for (const auto& [fd, d] : descriptors_) {
      if (d.locked) text += "held " + d.device + "\n";
    }
    for (const tolvik::wire::Transaction& transaction : monitor.transactions()) {
      text += "transaction " + tolvik::wire::Format(transaction) + "\n";
    }
    for (const std::string& violation : monitor.violations()) {
      text += "violation " + violation + "\n";
    }
    const tolvik::wire::CallCounts& counts = monitor.calls();
    text += "monitor break_on " + std::to_string(counts.break_on) + "\n";
    text += "monitor break_off " + std::to_string(counts.break_off) + "\n";
    text += "monitor dtr_on " + std::to_string(counts.dtr_on) + "\n";
    text += "monitor dtr_off " + std::to_string(counts.dtr_off) + "\n";
    text += "monitor modem_status " + std::to_string(counts.modem_status) + "\n";
    for (const auto& [kind, count] : calls_) {
      text += "call " + kind + " " + std::to_string(count) + "\n";
    }
    text += "vanished " + std::to_string(world_.vanished()) + "\n";
    text += "unexpected " + std::to_string(unexpected_.size()) + "\n";
    for (const std::string& what : unexpected_) text += "unexpected-call " + what + "\n";
    const tolvik::sim::Expander& expander = board_.expander();
    text += "expander latch " + Hex(expander.latch()) + " pins " + Hex(expander.pins()) + "\n";
    const tolvik::sim::Converter& converter = board_.converter();
    text += "converter control " + Hex(converter.control()) + " dac " + Hex(converter.dac()) + "\n";
    if (const std::string why = Rewrite(text); !why.empty() && !record_failed_.exchange(true)) {
      Say("simport: cannot write the record " + config_.record + ": " + why + "\n");
    }
    errno = saved_errno;
  }

  // Whole, from the start, then cut to its length: a reader after the run sees the last record
  // and nothing of a longer one before it.
  std::string Rewrite(std::string_view text) {
    if (record_fd_ >= 0 && !StillTheRecord(record_fd_)) {
      // The program closed it, and the number may be a file of its own by now: not ours to
      // write or to close.
      record_fd_ = -1;
    }
    if (record_fd_ < 0) {
      if (std::string why = OpenRecord(); !why.empty()) return why;
    }
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = Next().pwrite64(record_fd_, text.data() + done, text.size() - done,
                                        static_cast<off64_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::strerror(errno);
      if (n == 0) return "nothing written";
      done += static_cast<size_t>(n);
    }
    if (::ftruncate(record_fd_, static_cast<off_t>(text.size())) != 0) return std::strerror(errno);
    return "";
  }

  // Opens the record, emptied, as record_fd_.
  std::string OpenRecord() {
    wire::OutputFile file = wire::OpenOutputFile(config_.record);
    if (file.fd < 0) return file.error;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) {
      const int error = errno;
      Next().close(file.fd);
      return std::strerror(error);
    }
    record_fd_ = file.fd;
    record_device_ = st.st_dev;
    record_inode_ = st.st_ino;
    return "";
  }

  bool StillTheRecord(int fd) const {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_dev == record_device_ && st.st_ino == record_inode_;
  }

  std::mutex mutex_;
  Config config_;
  tolvik::sim::Board board_;
  tolvik::sim::PortWorld world_;
  bool dtr_ = true;  // a port comes up with DTR raised
  bool used_ = false;
  std::atomic<bool> record_failed_ = false;  // said once; later writes are still tried
  int record_fd_ = -1;
  dev_t record_device_ = 0;
  ino_t record_inode_ = 0;
  std::map<int, Descriptor> descriptors_;
  std::map<std::string, uint64_t> calls_;
  std::vector<std::string> events_;
  std::vector<std::string> unexpected_;
  bool vanish_recorded_ = false;
  size_t recorded_transactions_ = 0;
};

// The guard's exit code when it refused to run the command.
constexpr int kRefused = 125;
// The exit code of a process that lost its record where it would have ended with 0.
constexpr int kRecordLost = 122;
// Set by the guard for its command, the first process of a run, which starts the record.
constexpr char kNewRecord[] = "_TOLVIK_SIMPORT_NEW_RECORD";

// What the guard looks for in a file before it loads that file as this library anywhere: a
// library of another kind would run code of its own outside the guard's namespace.
[[gnu::used]] constexpr char kMark[] = "tolvik-simport: the simulated port library";

// A run that succeeded must not pass for one whose record is whole when the record could not
// be written: the process that lost it, ending with 0, ends with kRecordLost instead. Registered
// as the library loads, before the program's own exit handlers and before the one that runs
// the libraries' destructors, so it runs after all of them, the last record written; _exit
// leaves out the flush of stdio that exit would have made after it, so it is made here.
void EndOfProcess(int status, void*);

// Whether name is set, taking it out of this process's environment, in place, so that no
// process started from here inherits it. Not by unsetenv: a shell has one of its own, which
// knows nothing of the environment yet while this library loads; the array it will read its
// variables from is this one.
bool TakeFromEnvironment(std::string_view name) {
  bool found = false;
  for (char** entry = environ; entry != nullptr && *entry != nullptr;) {
    const std::string_view text = *entry;
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
      found = true;
      for (char** later = entry; *later != nullptr; ++later) later[0] = later[1];
    } else {
      ++entry;
    }
  }
  return found;
}

// Never destroyed: other libraries close their files after our destructors would have run.
union Keeper {
  Keeper() : state() {}
  ~Keeper() {}
  State state;
};

State& TheState() {
  static Keeper keeper;
  static const bool checked = [] {
    // Asked by the guard before it makes anything, on a program that is never to run: the
    // line is the guard's to say.
    if (!Text("TOLVIK_SIMPORT_CHECK_ONLY").empty()) {
      if (keeper.state.error().empty()) std::_Exit(0);
      Say(keeper.state.error() + "\n");
      std::_Exit(kRefused);
    }
    if (!keeper.state.error().empty()) {
      Say("simport: " + keeper.state.where() + ": " + keeper.state.error() + "\n");
      std::_Exit(kRefused);
    }
    // Refused as the library loads, before the program's main: the command does not run at
    // all, rather than run and lose its record at the first port call.
    if (const std::string why = keeper.state.RecordProblem(); !why.empty()) {
      Say("simport: refusing the record " + keeper.state.record() + ": " + why + "\n");
      std::_Exit(kRefused);
    }
    if (!keeper.state.record().empty()) {
      // Only the command starts the record: the processes it starts would empty what it wrote.
      if (TakeFromEnvironment(kNewRecord)) {
        if (const std::string why = keeper.state.StartRecord(); !why.empty()) {
          Say("simport: refusing the record " + keeper.state.record() + ": " + why + "\n");
          std::_Exit(kRefused);
        }
      }
      ::on_exit(EndOfProcess, nullptr);
    }
    return true;
  }();
  (void)checked;
  return keeper.state;
}

void EndOfProcess(int status, void*) {
  if (status != 0 || !TheState().record_lost()) return;
  std::fflush(nullptr);
  ::_exit(kRecordLost);
}

__attribute__((constructor)) void Load() { TheState(); }
__attribute__((destructor)) void Unload() { TheState().Final(); }

int ModeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, int) : 0;
}

// The kernel answers a null path with EFAULT; so do we, before anything reads it. libc declares
// the path never null, which would let the compiler drop a plain check: the empty asm hides
// where the pointer came from.
bool IsNull(const char* path) {
  __asm__("" : "+r"(path));
  return path == nullptr;
}

int NullPath() {
  errno = EFAULT;
  return -1;
}

// The name of the tty whose driver link path is, when it is one of a serial device:
// /sys/class/tty/ttyUSB0/device/driver gives ttyUSB0.
std::optional<std::string_view> DriverLinkOf(std::string_view path) {
  constexpr std::string_view kBefore = "/sys/class/tty/";
  constexpr std::string_view kAfter = "/device/driver";
  if (!path.starts_with(kBefore) || !path.ends_with(kAfter)) return std::nullopt;
  const std::string_view name = path.substr(kBefore.size(), path.size() - kBefore.size() -
                                                                kAfter.size());
  if (name.find('/') != std::string_view::npos || !IsSerialPath("/dev/" + std::string(name))) {
    return std::nullopt;
  }
  return name;
}

// Where every open, whichever of its names the program calls, goes: a serial path to the board,
// any other to the real openat (AT_FDCWD for the plain opens, as libc's own open does).
int Route(int directory, const char* path, int flags, int mode) {
  if (IsNull(path)) return NullPath();
  if (IsSerialPath(path)) return TheState().Open(path, flags);
  return directory == AT_FDCWD ? Next().open(path, flags, mode)
                               : Next().openat(directory, path, flags, mode);
}

}  // namespace

// What LD_PRELOAD puts in front of libc; nothing else of this library is visible.
#pragma GCC visibility push(default)
extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Route(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Route(AT_FDCWD, path, flags, mode);
}

int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open(path, flags); }

int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Route(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Route(directory, path, flags, mode);
}

int __openat_2(int directory, const char* path, int flags) {
  return openat(directory, path, flags);
}
int __openat64_2(int directory, const char* path, int flags) {
  return openat(directory, path, flags);
}

int close(int fd) { return IsSimulated(fd) ? TheState().Close(fd) : Next().close(fd); }

ssize_t readlink(const char* path, char* buffer, size_t size) noexcept {
  if (!IsNull(path)) {
    if (const std::optional<std::string_view> tty = DriverLinkOf(path)) {
      return TheState().DriverLink(*tty, buffer, size);
    }
  }
  return Next().readlink(path, buffer, size);
}

int isatty(int fd) noexcept { return IsSimulated(fd) ? TheState().IsTty(fd) : Next().isatty(fd); }

int tcgetattr(int fd, termios* attributes) noexcept {
  if (IsSimulated(fd)) return TheState().GetAttr(fd, attributes, "tcgetattr");
  return Next().tcgetattr(fd, attributes);
}

int tcsetattr(int fd, int when, const termios* attributes) noexcept {
  if (IsSimulated(fd)) return TheState().Termios(fd, "tcsetattr");
  return Next().tcsetattr(fd, when, attributes);
}

int tcflush(int fd, int queue) noexcept {
  return IsSimulated(fd) ? TheState().Termios(fd, "tcflush") : Next().tcflush(fd, queue);
}

int tcdrain(int fd) {
  return IsSimulated(fd) ? TheState().Termios(fd, "tcdrain") : Next().tcdrain(fd);
}

int tcflow(int fd, int action) noexcept {
  return IsSimulated(fd) ? TheState().Termios(fd, "tcflow") : Next().tcflow(fd, action);
}

int tcsendbreak(int fd, int duration) noexcept {
  if (IsSimulated(fd)) return TheState().Termios(fd, "tcsendbreak");
  return Next().tcsendbreak(fd, duration);
}

int cfsetispeed(termios* attributes, speed_t speed) noexcept {
  TheState().Speed("cfsetispeed");
  return Next().cfsetispeed(attributes, speed);
}

int cfsetospeed(termios* attributes, speed_t speed) noexcept {
  TheState().Speed("cfsetospeed");
  return Next().cfsetospeed(attributes, speed);
}

int cfsetspeed(termios* attributes, speed_t speed) noexcept {
  TheState().Speed("cfsetspeed");
  return Next().cfsetspeed(attributes, speed);
}

int flock(int fd, int operation) noexcept {
  return IsSimulated(fd) ? TheState().Flock(fd, operation) : Next().flock(fd, operation);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (IsSimulated(fd)) return TheState().Ioctl(fd, request, argument);
  return Next().ioctl(fd, request, argument);
}

int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (IsSimulated(fd)) return TheState().Other(fd, "fcntl " + std::to_string(command));
  return Next().fcntl(fd, command, argument);
}

int dup(int fd) noexcept { return IsSimulated(fd) ? TheState().Other(fd, "dup") : Next().dup(fd); }

int dup2(int fd, int to) noexcept {
  if (IsSimulated(fd) || IsSimulated(to))
    return TheState().Other(IsSimulated(fd) ? fd : to, "dup2");
  return Next().dup2(fd, to);
}

int dup3(int fd, int to, int flags) noexcept {
  if (IsSimulated(fd) || IsSimulated(to))
    return TheState().Other(IsSimulated(fd) ? fd : to, "dup3");
  return Next().dup3(fd, to, flags);
}

ssize_t read(int fd, void* buffer, size_t size) {
  return IsSimulated(fd) ? TheState().Other(fd, "read") : Next().read(fd, buffer, size);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  return IsSimulated(fd) ? TheState().Other(fd, "write") : Next().write(fd, buffer, size);
}

ssize_t readv(int fd, const iovec* vector, int count) {
  return IsSimulated(fd) ? TheState().Other(fd, "readv") : Next().readv(fd, vector, count);
}

ssize_t writev(int fd, const iovec* vector, int count) {
  return IsSimulated(fd) ? TheState().Other(fd, "writev") : Next().writev(fd, vector, count);
}

ssize_t pread64(int fd, void* buffer, size_t size, off64_t offset) {
  if (IsSimulated(fd)) return TheState().Other(fd, "pread");
  return Next().pread64(fd, buffer, size, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset) {
  if (IsSimulated(fd)) return TheState().Other(fd, "pwrite");
  return Next().pwrite64(fd, buffer, size, offset);
}

}  // extern "C"
#pragma GCC visibility pop
