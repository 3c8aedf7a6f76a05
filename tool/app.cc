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
#include "tool/numbers.h"

namespace tool {

namespace {

std::string Usage(const std::string& program, const std::string& command,
                  const std::string& error) {
  return "Error: " + error + "\nTry '" + program + " " + command + " --help'.\n";
}

const CommandRow* RowOf(const std::string& name) {
  for (const CommandRow* row : Commands()) {
    if (name == row->name) return row;
  }
  return nullptr;
}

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
  for (const CommandRow* row : Commands()) {
    CLI::App* command = app.add_subcommand(row->name, row->summary);
    const std::string name = row->name;
    command->callback([&invocation, name] { invocation.command = name; });
    command->footer(program + " " + name + " [-y]" + (row->takes_all ? " [-a] " : " ") +
                    row->words + "\n\n" + row->details +
                    "\n\n-y, --port, --trace and --log go before or after the command; see " +
                    program + " --help.");
    if (*row->words != '\0') {
      command->add_option("words", invocation.words, "")->type_name(row->words);
    }
    if (row->takes_all) {
      command->add_flag("-a", invocation.all, "every address, 0x00 to 0x7f, not only 0x08 to 0x77");
    }
    if (row->add_flags != nullptr) row->add_flags(*command, invocation);
  }
}

Prepared Prepare(const Invocation& invocation, bool input_is_terminal, const std::string& program) {
  Prepared prepared;
  const CommandRow* row = RowOf(invocation.command);
  if (row == nullptr) {
    prepared.refusal =
        Result{kExitUsage, "",
               Usage(program, invocation.command, "unknown command '" + invocation.command + "'")};
    return prepared;
  }
  ReadCommand read = row->read(invocation);
  if (auto* error = std::get_if<std::string>(&read)) {
    prepared.refusal = Result{kExitUsage, "", Usage(program, invocation.command, *error)};
    return prepared;
  }
  if (Confirm(invocation.yes, input_is_terminal) == Confirmation::kRefuse) {
    prepared.refusal = Result{kExitUsage, "", "Error: " + std::string(RefusalText()) + "\n"};
    return prepared;
  }
  prepared.command = std::move(std::get<std::unique_ptr<Command>>(read));
  return prepared;
}

Result Run(const Invocation& invocation, const Surroundings& surroundings) {
  Prepared prepared = Prepare(invocation, surroundings.input_is_terminal, surroundings.program);
  if (prepared.refusal) return *std::move(prepared.refusal);
  Result result = Run(invocation, *prepared.command, surroundings);
  result.err = prepared.command->Notice() + result.err;
  return result;
}

Result Run(const Invocation& invocation, const Command& command, const Surroundings& surroundings) {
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
    const std::optional<std::string> answer = surroundings.ask(ConfirmPrompt(command.Action(name)));
    if (!Confirmed(answer))
      return {kExitFailed, "", "Error: " + std::string(DeclinedText()) + "\n"};
  }
  Result result = command.Run(bus, surroundings.checkpoint);
  if (const int failure = bus.failure(); failure != 0) {
    return {kExitFailed, "",
            surroundings.program + ": " + tolvik::serial::LossText(name, device, failure) + "\n"};
  }
  return result;
}

}  // namespace tool
