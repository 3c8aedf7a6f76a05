#include "tool/app.h"

#include <span>
#include <utility>
#include <variant>

#include "cli/port_option.h"
#include "cli/run_options.h"
#include "cli/timing_options.h"
#include "tolvik/bus.h"
#include "tolvik/serial/opener.h"
#include "tool/confirm.h"
#include "tool/desc.h"
#include "tool/numbers.h"

namespace tool {

namespace {

struct CheckCommand {};
struct RecoverCommand {};
using Command = std::variant<DetectRequest, GetRequest, SetRequest, DumpRequest,
                             std::vector<tolvik::Message>, CheckCommand, RecoverCommand>;

struct CommandText {
  const char* name;
  const char* words;    // how its positional words go, empty for none
  const char* summary;  // for the list of commands
  const char* details;  // for the command's own help
  bool takes_all;       // -a
};

constexpr CommandText kCommands[] = {
    {"detect", "[-q|-r] [FIRST LAST]", "probe every address and show the chips that answer",
     "Probes addresses 0x08 to 0x77 (0x00 to 0x7f with -a), or FIRST to LAST, and shows\n"
     "them in a grid of 16 columns: the address where a chip answered, -- where none\n"
     "did. Each is probed with a one-byte read at 0x30-0x37 and 0x50-0x5f, where a\n"
     "write can upset a memory chip, and with a quick write elsewhere; -q and -r make\n"
     "every probe a quick write or a read.",
     true},
    {"get", "ADDR [REG [b|w|c]]", "read a byte, a register or a word",
     "Reads a byte from the chip at ADDR and prints it as 0x55. With REG: writes REG,\n"
     "then a repeated START and reads the register (b, the default), or the 16-bit\n"
     "word at it, low byte first (w, printed as 0x1234); c writes REG and stops, then\n"
     "reads a byte in a transaction of its own.",
     true},
    {"set", "ADDR REG [VALUE]... [b|w|i]", "write a byte, a register, a word or a block",
     "Writes REG alone to the chip at ADDR, or REG and a VALUE after it (b), a 16-bit\n"
     "VALUE, low byte first (w), or 1 to 32 VALUEs (i). Prints nothing.",
     true},
    {"dump", "ADDR [b|w|c|i] [-r FIRST-LAST]", "show 256 registers as hex and characters",
     "Reads registers 0x00 to 0xff (or FIRST to LAST) of the chip at ADDR and shows\n"
     "them in hex and as characters, XX where a read failed: each as get reads it (b,\n"
     "w), one after another from the first (c), or 32 at a time (i).",
     true},
    {"transfer", "DESC [DATA]...", "send any messages under one STOP",
     "Sends each message DESC, {r|w}LENGTH[@ADDR], a write followed by its DATA, with a\n"
     "repeated START between them and one STOP at the end, and prints a line of the\n"
     "bytes each read got. A message without @ADDR goes where the one before it went.\n"
     "A value ending in = repeats, in + counts up, in - counts down, in p makes a\n"
     "pseudo-random sequence, to the end of its message: w4@0x50 0x10 0xff- writes\n"
     "0x10 0xff 0xfe 0xfd.",
     true},
    {"check", "", "test the adapter and say what is wrong",
     "Looks at SDA with the bus idle, drives SDA low and lets it go to see CTS follow\n"
     "DTR, and reads DSR, ring and DCD. A fault is named in words to act on, and\n"
     "fails the command.",
     false},
    {"recover", "", "free a bus whose SDA a device holds low",
     "While SDA reads low, clocks SCL with SDA released, up to nine times, until the\n"
     "device lets go; then sends a STOP, and says whether the bus is free.",
     false},
};

std::string Usage(const std::string& program, const std::string& command,
                  const std::string& error) {
  return "Error: " + error + "\nTry '" + program + " " + command + " --help'.\n";
}

std::string Read(const Invocation& invocation, Command& command) {
  const std::vector<std::string_view> words(invocation.words.begin(), invocation.words.end());
  const std::string& name = invocation.command;
  std::string error;
  if (name == "detect") {
    DetectRequest request;
    error = ParseDetect(words, invocation.quick, invocation.read, invocation.all, request);
    command = request;
  } else if (name == "get") {
    GetRequest request;
    error = ParseGet(words, invocation.all, request);
    command = request;
  } else if (name == "set") {
    SetRequest request;
    error = ParseSet(words, invocation.all, request);
    command = std::move(request);
  } else if (name == "dump") {
    DumpRequest request;
    std::optional<std::string_view> range;
    if (invocation.range) range = *invocation.range;
    error = ParseDump(words, range, invocation.all, request);
    command = request;
  } else if (name == "transfer") {
    std::vector<tolvik::Message> messages;
    error = ParseTransfer(words, invocation.all, messages);
    if (!error.empty()) error = "transfer: " + error;
    command = std::move(messages);
  } else if (name == "check") {
    command = CheckCommand{};
  } else if (name == "recover") {
    command = RecoverCommand{};
  } else {
    error = "unknown command '" + name + "'";
  }
  return error;
}

std::string Of(uint8_t address) { return "the chip at " + cli::Hex2(address); }

struct ActionText {
  const std::string& port;

  std::string operator()(const DetectRequest& r) const {
    std::string how;
    if (r.probe == DetectProbe::kQuickWrite) how = " with quick writes";
    if (r.probe == DetectProbe::kRead) how = " with one-byte reads";
    return "probe addresses " + cli::Hex2(r.range.first) + " to " + cli::Hex2(r.range.last) + " on " + port +
           how;
  }
  std::string operator()(const GetRequest& r) const {
    switch (r.mode) {
      case GetMode::kByte:
        return "read a byte from " + Of(r.address) + " on " + port;
      case GetMode::kByteData:
        return "read register " + cli::Hex2(r.reg) + " of " + Of(r.address) + " on " + port;
      case GetMode::kWordData:
        return "read the word at register " + cli::Hex2(r.reg) + " of " + Of(r.address) + " on " + port;
      case GetMode::kWriteRead:
        break;
    }
    return "write " + cli::Hex2(r.reg) + " to " + Of(r.address) + " on " + port +
           ", then read a byte from it";
  }
  std::string operator()(const SetRequest& r) const {
    const std::string where = "register " + cli::Hex2(r.reg) + " of " + Of(r.address) + " on " + port;
    switch (r.mode) {
      case SetMode::kRegisterOnly:
        return "write " + cli::Hex2(r.reg) + " to " + Of(r.address) + " on " + port;
      case SetMode::kByte:
        return "write " + cli::Hex2(r.data[0]) + " to " + where;
      case SetMode::kWord: {
        char word[8];
        std::snprintf(word, sizeof word, "0x%04x", r.data[0] | (r.data[1] << 8));
        return "write the word " + std::string(word) + " to " + where;
      }
      case SetMode::kBlock:
        break;
    }
    return "write " + std::to_string(r.data.size()) + (r.data.size() == 1 ? " byte" : " bytes") +
           " to " + where;
  }
  std::string operator()(const DumpRequest& r) const {
    return "read registers " + cli::Hex2(r.range.first) + " to " + cli::Hex2(r.range.last) + " of " +
           Of(r.address) + " on " + port;
  }
  std::string operator()(const std::vector<tolvik::Message>& messages) const {
    return "send a transfer of " + std::to_string(messages.size()) +
           (messages.size() == 1 ? " message" : " messages") + " on " + port;
  }
  std::string operator()(const CheckCommand&) const {
    return "drive SDA and SCL on " + port + " to test the adapter";
  }
  std::string operator()(const RecoverCommand&) const {
    return "clock SCL up to nine times and send a STOP on " + port;
  }
};

struct Running {
  tolvik::Bus& bus;
  const Checkpoint& checkpoint;

  Result operator()(const DetectRequest& r) const { return Detect(bus, r, checkpoint); }
  Result operator()(const GetRequest& r) const { return Get(bus, r, checkpoint); }
  Result operator()(const SetRequest& r) const { return Set(bus, r, checkpoint); }
  Result operator()(const DumpRequest& r) const { return Dump(bus, r, checkpoint); }
  Result operator()(const std::vector<tolvik::Message>& messages) const {
    return Transfer(bus, messages, checkpoint);
  }
  Result operator()(const CheckCommand&) const { return Check(bus); }
  Result operator()(const RecoverCommand&) const { return Recover(bus); }
};

}  // namespace

void AddCommandLine(CLI::App& app, Invocation& invocation) {
  app.require_subcommand(1, 1);
  app.get_formatter()->label("SUBCOMMAND", "COMMAND");
  app.get_formatter()->label("Subcommands", "Commands");
  // -y, --port and the others may come after the command's name too.
  app.fallthrough();
  cli::AddPort(app, invocation.ports, false,
               "the port the adapter is on: COMn (COM1 is /dev/ttyS0)\n"
               "or a device such as /dev/ttyUSB0; default $TOLVIK_PORT,\n"
               "else COM1");
  app.add_flag("-y,--yes", invocation.yes,
               "drive the bus without asking first; with no terminal to\n"
               "ask on, nothing runs without it");
  cli::AddBusRunOptions(app, invocation);
  const std::string program = app.get_name();
  for (const CommandText& text : kCommands) {
    CLI::App* command = app.add_subcommand(text.name, text.summary);
    const std::string name = text.name;
    command->callback([&invocation, name] { invocation.command = name; });
    command->footer(program + " " + name + " [-y]" + (text.takes_all ? " [-a] " : " ") +
                    text.words + "\n\n" + text.details +
                    "\n\n-y, --port, --trace and --log go before or after the command; see " +
                    program + " --help.");
    if (*text.words != '\0') {
      command->add_option("words", invocation.words, "")->type_name(text.words);
    }
    if (text.takes_all) {
      command->add_flag("-a", invocation.all, "every address, 0x00 to 0x7f, not only 0x08 to 0x77");
    }
  }
  CLI::App* detect = app.get_subcommand("detect");
  detect->add_flag("-q", invocation.quick, "probe every address with a quick write");
  detect->add_flag("-r", invocation.read, "probe every address with a one-byte read");
  app.get_subcommand("dump")
      ->add_option_function<std::string>(
          "-r", [&invocation](const std::string& value) { invocation.range = value; },
          "only registers FIRST to LAST")
      ->type_name("FIRST-LAST");
}

std::optional<Result> Refusal(const Invocation& invocation, bool input_is_terminal,
                              const std::string& program) {
  Command command;
  if (const std::string error = Read(invocation, command); !error.empty()) {
    return Result{kExitUsage, "", Usage(program, invocation.command, error)};
  }
  if (Confirm(invocation.yes, input_is_terminal) == Confirmation::kRefuse) {
    return Result{kExitUsage, "", "Error: " + std::string(RefusalText()) + "\n"};
  }
  return std::nullopt;
}

Result Run(const Invocation& invocation, const Surroundings& surroundings) {
  if (std::optional<Result> refused =
          Refusal(invocation, surroundings.input_is_terminal, surroundings.program)) {
    return *std::move(refused);
  }
  Command command;
  Read(invocation, command);
  const Confirmation confirmation = Confirm(invocation.yes, surroundings.input_is_terminal);
  const std::string name = invocation.port();
  // The device the name stands for, for what is said of a port that stops working.
  std::string device;
  const tolvik::serial::Opener opener = [&surroundings, &device](std::string_view named) {
    tolvik::serial::OpenResult opened = surroundings.opener(named);
    device = opened.device;
    return opened;
  };
  // The adapter is tested by each command, after the question: nothing is driven before it.
  tolvik::Result<tolvik::Bus> opened = tolvik::Bus::Open(name, opener, /*test_adapter=*/false);
  if (!opened) {
    return {kExitFailed, "", surroundings.program + ": " + opened.error().message + "\n"};
  }
  tolvik::Bus bus = std::move(opened).value();
  if (confirmation == Confirmation::kAsk) {
    const std::optional<std::string> answer =
        surroundings.ask(ConfirmPrompt(std::visit(ActionText{name}, command)));
    if (!Confirmed(answer))
      return {kExitFailed, "", "Error: " + std::string(DeclinedText()) + "\n"};
  }
  Result result = std::visit(Running{bus, surroundings.checkpoint}, command);
  if (const int failure = bus.failure(); failure != 0) {
    return {kExitFailed, "",
            surroundings.program + ": " + tolvik::serial::LossText(name, device, failure) + "\n"};
  }
  return result;
}

}  // namespace tool
