#include "i2cdev/serve.h"

#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/port_option.h"
#include "cli/run.h"
#include "cli/run_options.h"
#include "i2cdev/adapter.h"
#include "i2cdev/place.h"
#include "i2cdev/server.h"
#include "textio/stop_signals.h"
#include "textio/text_out.h"
#include "tolvik/bus.h"

extern char** environ;

namespace i2cdev {

namespace {

void Say(const std::string& text) { textio::WriteStandardError(text); }

// The door beside this program: in the library folder of the prefix it is installed in, or in
// lib/ next to bin/ in the build tree.
std::string DoorPath() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  const std::string here(self, static_cast<size_t>(n));
  const std::string bin = here.substr(0, here.rfind('/'));
  std::string path;
  for (const char* to_lib : {TOLVIK_BIN_TO_LIB, "../lib"}) {
    path = bin + "/" + to_lib + "/libtolvik-i2cdev.so";
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  }
  return path;
}

// The environment of the command: the door preloaded before whatever was preloaded already,
// and the socket's folder named.
std::vector<std::string> CommandEnvironment(const std::string& door, const std::string& dir) {
  std::vector<std::string> environment;
  std::string preload = door;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view word(*entry);
    if (word.starts_with("LD_PRELOAD=")) {
      if (word.size() > 11) preload += ":" + std::string(word.substr(11));
    } else if (!word.starts_with(std::string(kDirectoryVariable) + "=")) {
      environment.emplace_back(word);
    }
  }
  environment.push_back("LD_PRELOAD=" + preload);
  environment.push_back(std::string(kDirectoryVariable) + "=" + dir);
  return environment;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

std::vector<std::string> TakeCommand(int& argc, char** argv) {
  std::vector<std::string> command;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") != 0) continue;
    command.assign(argv + i + 1, argv + argc);
    argc = i;
    break;
  }
  return command;
}

void AddCommandLine(CLI::App& app, Invocation& invocation) {
  cli::AddPort(app, invocation.ports, false,
               "the port the adapter is on: COMn (COM1 is /dev/ttyS0)\n"
               "or a device such as /dev/ttyUSB0; default $TOLVIK_PORT,\n"
               "else COM1");
  app.add_option_function<std::string>(
         "--bus",
         [&invocation](const std::string& value) {
           // Decimal, as the kernel numbers its buses and i2c-tools read them.
           if (value.empty() || value.size() > 7 ||
               value.find_first_not_of("0123456789") != std::string::npos ||
               std::stoul(value) > kMaxBus) {
             throw CLI::ValidationError("--bus: a bus number, 0 to " + std::to_string(kMaxBus) +
                                        ", not '" + value + "'");
           }
           invocation.bus = static_cast<uint32_t>(std::stoul(value));
         },
         "serve the adapter as /dev/i2c-N; default the lowest N\n"
         "with no /dev/i2c-N, /dev/i2c/N or server of ours")
      ->type_name("N");
  app.add_option("--socket-dir", invocation.socket_dir,
                 "the folder of the socket, made when missing, yours alone;\n"
                 "default $" +
                     std::string(kDirectoryVariable) +
                     ", else $XDG_RUNTIME_DIR/tolvik-i2cd\n"
                     "(programs started elsewhere find it with " +
                     std::string(kDirectoryVariable) + ")")
      ->type_name("DIR")
      ->check([](const std::string& value) {
        return value.empty() || value[0] != '/' ? std::string("a folder's full path, from /")
                                                : std::string();
      });
  cli::AddBusRunOptions(app, invocation);
  app.footer(
      "With -- COMMAND [ARG]... the bus is served while COMMAND runs, which finds it\n"
      "as /dev/i2c-N, and the run ends with COMMAND's exit code. Without it the bus is\n"
      "served until SIGINT, SIGTERM or SIGHUP, and other programs reach it with the door\n"
      "preloaded: LD_PRELOAD=.../lib/libtolvik-i2cdev.so PROGRAM, or tolvik-i2c-door\n"
      "PROGRAM.");
}

int Serve(const Invocation& invocation, const tolvik::serial::Opener& opener, wire::Source& source,
          const std::string& program, const std::string& what) {
  const std::string door = DoorPath();
  if (!invocation.command.empty()) {
    // LD_PRELOAD separates its libraries by blanks and colons.
    if (door.find_first_of(" :\t") != std::string::npos || ::access(door.c_str(), R_OK) != 0) {
      Say(program + ": the door " + door + " is missing or has a blank or a colon in its name\n");
      return 1;
    }
  }
  cli::Outputs outputs(program, source);
  if (const int code = outputs.Start(invocation.trace, invocation.log); code != 0) return code;
  tolvik::Result<tolvik::Bus> bus = tolvik::Bus::Open(invocation.port(), opener);
  if (!bus) {
    Say(program + ": " + bus.error().message + "\n");
    return outputs.Finish(1);
  }
  Adapter adapter(*bus, [] { return textio::StopSignal() != 0; });
  // Without --socket-dir, the folder the door looks in: TOLVIK_I2CD_DIR's, or the default.
  Server::Options options{invocation.socket_dir.empty() ? DoorDirectory() : invocation.socket_dir,
                          invocation.bus};
  auto listened = Server::Listen(adapter, options);
  if (std::holds_alternative<std::string>(listened)) {
    Say(program + ": " + std::get<std::string>(listened) + "\n");
    return outputs.Finish(1);
  }
  std::unique_ptr<Server> server = std::move(std::get<std::unique_ptr<Server>>(listened));
  const std::string device = "/dev/i2c-" + std::to_string(server->bus());
  const std::string reach =
      options.directory == DefaultDirectory()
          ? "LD_PRELOAD=" + door
          : std::string(kDirectoryVariable) + "=" + options.directory + " LD_PRELOAD=" + door;
  Say(program + ": serving " + what + " as " + device + ", at " + server->path() + "\n");
  Say(program + ": programs reach it with " + reach + " PROGRAM\n");

  // A port that stops working fails every request from then on; the person is told once.
  bool loss_said = false;
  const auto go_on = [&] {
    if (bus->failure() != 0 && !loss_said) {
      loss_said = true;
      Say(program + ": " + tolvik::serial::LossText(invocation.port(), "", bus->failure()) + "\n");
    }
    return !outputs.lost();
  };

  const int stop = textio::StopNotice();
  if (invocation.command.empty()) {
    const int until[] = {stop};
    const size_t ended = server->Serve(until, go_on);
    server.reset();
    return outputs.Finish(ended == 0 ? 0 : 1);
  }

  std::vector<std::string> words = invocation.command;
  std::vector<std::string> environment = CommandEnvironment(door, options.directory);
  const std::vector<char*> argv = Pointers(words);
  const std::vector<char*> envp = Pointers(environment);
  // The command starts as from the shell that started the server: SIGPIPE, which every program
  // of ours ignores, back at its default, and nothing blocked. A stop signal the server was
  // started with ignored stays ignored for the command too.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = 0;
  const int spawned =
      ::posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), envp.data());
  ::posix_spawnattr_destroy(&attributes);
  if (const int error = spawned; error != 0) {
    Say(program + ": cannot run " + words[0] + ": " + std::strerror(error) + "\n");
    server.reset();
    outputs.Finish(0);
    return error == ENOENT ? 127 : 126;
  }
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  if (ended < 0) {
    // Without a descriptor for its end the command cannot be waited for beside the clients.
    Say(program + ": cannot watch " + words[0] + ": " + std::strerror(errno) + "\n");
    ::kill(child, SIGTERM);
  }
  bool lost = false;
  // A stop signal is passed on to the command, and the bus served until the command has ended
  // on it: it may need the bus to end well.
  bool passed_on = false;
  while (ended >= 0) {
    std::vector<int> until{ended};
    if (!passed_on) until.push_back(stop);
    const size_t which = server->Serve(until, go_on);
    if (which == 0) break;
    if (which == until.size()) {
      lost = true;
      break;
    }
    passed_on = true;
    ::kill(child, textio::StopSignal());
  }
  // With the bus gone the command learns it at its next request and ends.
  server.reset();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (ended >= 0) ::close(ended);
  const int code = outputs.Finish(lost || ended < 0 ? 1 : 0);
  return code != 0 ? code : ExitCodeOf(status);
}

}  // namespace i2cdev
