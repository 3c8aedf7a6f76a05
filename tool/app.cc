#include "tool/app.h"

#include <cerrno>
#include <cstring>
#include <span>
#include <utility>
#include <variant>

#include "cli/port_option.h"
#include "cli/run_options.h"
#include "i2cdev/client.h"
#include "i2cdev/place.h"
#include "tolvik/bus.h"
#include "tolvik/serial/opener.h"
#include "tool/confirm.h"
#include "tool/link.h"
#include "tool/numbers.h"

namespace tool {

namespace {

const CommandRow* RowOf(const std::string& name) {
  for (const CommandRow* row : Commands()) {
    if (name == row->name) return row;
  }
  return nullptr;
}

// The link of a command that needs no bus: every request refused, as by a bus that is gone.
class NoLink final : public Link {
 public:
  uint64_t functionality() const override { return 0; }

 private:
  i2cdev::Reply Exchange(const i2cdev::Request&) override { return i2cdev::Reply{-ENODEV, {}}; }
};

Session SessionOn(Link& link, std::string file, const Surroundings& s) {
  return Session{link, std::move(file), s.out, s.err, s.ask, s.checkpoint};
}

// The command on the adapter behind the port name denotes, the question asked first when
// asking is check's and recover's.
int OnPort(const std::string& name, const Command& command, std::optional<Confirmation> asking,
           const Surroundings& surroundings) {
  // The device the name stands for, for what is said of a port that stops working.
  std::string device;
  const tolvik::serial::Opener opener = [&surroundings, &device](std::string_view named) {
    tolvik::serial::OpenResult opened = surroundings.opener(named);
    device = opened.device;
    return opened;
  };
  // The adapter is tested before the first transaction, after the question: nothing is driven
  // before it.
  tolvik::Result<tolvik::Bus> opened = tolvik::Bus::Open(name, opener, /*test_adapter=*/false);
  if (!opened) {
    surroundings.err(surroundings.program + ": " + opened.error().message + "\n");
    return kExitFailed;
  }
  tolvik::Bus bus = std::move(opened).value();
  if (asking == Confirmation::kAsk) {
    const std::string answer = surroundings.ask(ConfirmPrompt(command.Action(name)));
    // The line without its end; nothing at all is the end of input.
    std::string_view line = answer;
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!Confirmed(answer.empty() ? std::nullopt : std::optional(line))) {
      surroundings.err("Error: " + std::string(DeclinedText()) + "\n");
      return kExitFailed;
    }
  }
  BusLink link(bus, surroundings.checkpoint.stop_asked());
  Session session = SessionOn(link, device, surroundings);
  int code = kExitFailed;
  try {
    code = command.Run(session);
  } catch (const AdapterFault& fault) {
    surroundings.err("Error: " + fault.text + "\n");
    code = kExitFailed;
  } catch (const PortLost&) {
    // Said below, from the port's own failure.
  }
  if (const int failure = bus.failure(); failure != 0) {
    surroundings.err(surroundings.program + ": " + tolvik::serial::LossText(name, device, failure) +
                     "\n");
    return kExitFailed;
  }
  return code;
}

// The command on the bus the server serves as number; a bus that is not there said as the
// Linux I2C tools say it of /dev/i2c-N, which they look for as /dev/i2c/N first.
int OnServedBus(uint32_t number, const Command& command, const Surroundings& surroundings) {
  const std::string n = std::to_string(number);
  i2cdev::Hello hello;
  const int fd = i2cdev::Connect(i2cdev::SocketPath(surroundings.served, number), hello);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) {
      surroundings.err("Error: Could not open file `/dev/i2c-" + n + "' or `/dev/i2c/" + n +
                       "': " + std::strerror(ENOENT) + "\n");
    } else {
      surroundings.err("Error: Could not open file `/dev/i2c/" + n + "': " + std::strerror(error) +
                       "\n" + (error == EACCES ? "Run as root?\n" : ""));
    }
    return kExitFailed;
  }
  ServedLink link(fd, hello.functionality);
  Session session = SessionOn(link, "/dev/i2c/" + n, surroundings);
  return command.Run(session);
}

}  // namespace

void AddCommandLine(CLI::App& app, Invocation& invocation) {
  app.require_subcommand(1, 1);
  app.get_formatter()->label("SUBCOMMAND", "COMMAND");
  app.get_formatter()->label("Subcommands", "Commands");
  cli::AddPort(app, invocation.ports, false,
               "check's and recover's port: COMn (COM1 is /dev/ttyS0)\n"
               "or a device such as /dev/ttyUSB0; default $TOLVIK_PORT,\n"
               "else COM1");
  app.add_flag("-y,--yes", invocation.yes,
               "drive the bus without asking first; check and recover,\n"
               "with no terminal to ask on, run only with it");
  cli::AddBusRunOptions(app, invocation);
  app.footer(
      "Each command but check and recover takes the command line of the Linux I2C tool it is\n"
      "named after, I2CBUS a port (COMn, /dev/ttyUSB0) or the number of a bus tolvik-i2cd\n"
      "serves:  " +
      app.get_name() + " get -y COM1 0x48 0x00   ;   " + app.get_name() +
      " detect -l\nThe options above go before the command; see " + app.get_name() +
      " COMMAND --help.\n");
  for (const CommandRow* row : Commands()) {
    CLI::App* command = app.add_subcommand(row->name, row->summary);
    const std::string name = row->name;
    command->footer(row->usage);
    // -y, --port and the others may come after check's and recover's name too; the others'
    // words were taken before the parse (TakeCommandWords).
    if (row->on_port_option) command->fallthrough();
    command->callback([&invocation, name] { invocation.command = name; });
  }
}

int TakeCommandWords(const CLI::App& app, int argc, const char* const* argv,
                     std::vector<std::string>& words) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") return argc;
    if (!word.empty() && word[0] == '-') {
      if (word.find('=') != std::string::npos || word.rfind("--", 0) != 0) continue;
      const CLI::Option* option = app.get_option_no_throw(word);
      if (option != nullptr && option->get_items_expected_max() > 0) ++i;
      continue;
    }
    const CommandRow* row = RowOf(word);
    if (row == nullptr || row->on_port_option) return argc;
    words.assign(argv + i + 1, argv + argc);
    return i + 1;
  }
  return argc;
}

Prepared Prepare(const Invocation& invocation, bool input_is_terminal) {
  Prepared prepared;
  const CommandRow* row = RowOf(invocation.command);
  if (row == nullptr) {
    prepared.settled = Settled{"Error: unknown command '" + invocation.command + "'\n", kExitUsage};
    return prepared;
  }
  if (!row->on_port_option && invocation.words.size() == 1 &&
      invocation.words.front() == "--help") {
    prepared.out = row->usage;
    prepared.settled = Settled{"", kExitOk};
    return prepared;
  }
  std::vector<std::string> words = invocation.words;
  // -y before the command's name is its -y.
  if (invocation.yes && !row->on_port_option) words.insert(words.begin(), "-y");
  ReadCommand read = row->read(words);
  if (auto* settled = std::get_if<Settled>(&read)) {
    prepared.settled = std::move(*settled);
    return prepared;
  }
  if (row->on_port_option && Confirm(invocation.yes, input_is_terminal) == Confirmation::kRefuse) {
    prepared.settled = Settled{"Error: " + std::string(RefusalText()) + "\n", kExitUsage};
    return prepared;
  }
  prepared.command = std::move(std::get<std::unique_ptr<Command>>(read));
  return prepared;
}

int Run(const Invocation& invocation, const Surroundings& surroundings) {
  Prepared prepared = Prepare(invocation, surroundings.input_is_terminal);
  if (prepared.settled) {
    surroundings.out(prepared.out);
    surroundings.err(prepared.settled->err);
    return prepared.settled->code;
  }
  return Run(invocation, *prepared.command, surroundings);
}

int Run(const Invocation& invocation, const Command& command, const Surroundings& surroundings) {
  surroundings.err(command.Notice());
  const CommandRow* row = RowOf(invocation.command);
  if (row != nullptr && row->on_port_option) {
    return OnPort(invocation.port(), command,
                  Confirm(invocation.yes, surroundings.input_is_terminal), surroundings);
  }
  const BusWord* bus = command.bus();
  if (bus == nullptr) {
    NoLink none;
    Session session = SessionOn(none, "", surroundings);
    return command.Run(session);
  }
  if (bus->port) return OnPort(bus->name, command, std::nullopt, surroundings);
  return OnServedBus(bus->number, command, surroundings);
}

}  // namespace tool
