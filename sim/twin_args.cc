#include "sim/twin_args.h"

#include <optional>
#include <utility>

namespace sim {

namespace {

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

std::string ParseTwinArgs(std::span<const std::string_view> args, std::string_view program,
                          TwinArgs& options, const ExtraOptions& extra) {
  TwinArgs parsed = options;
  bool trace_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view name = args[i];
    std::optional<std::string_view> value;
    if (!name.starts_with("--") || name == "--") {
      return "unexpected argument " + Quoted(name) + "; " + std::string(program) +
             " takes options only";
    }
    if (const size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    if (name == "--help" || name == "--log") {
      if (value) return std::string(name) + " takes no value";
      (name == "--help" ? parsed.help : parsed.log) = true;
      continue;
    }
    const bool is_extra = extra.takes && extra.takes(name);
    if (name != "--trace" && !is_extra && !IsBoardOption(name)) {
      return "unknown option " + Quoted(name);
    }
    if (!value) {
      if (i + 1 == args.size()) return std::string(name) + " needs a value";
      value = args[++i];
    }
    if (name == "--trace") {
      if (trace_given) return "--trace given twice";
      if (value->empty()) return "--trace needs a file name";
      trace_given = true;
      parsed.trace = std::string(*value);
    } else if (std::string error =
                   is_extra ? extra.apply(name, *value) : ApplyOption(name, *value, parsed.board);
               !error.empty()) {
      return error;
    }
  }
  options = std::move(parsed);
  return "";
}

std::string Summary(const Monitor& monitor, std::string_view program) {
  const CallCounts& calls = monitor.calls();
  const std::string prefix = std::string(program) + ": ";
  std::string text = prefix + std::to_string(calls.total()) + " platform calls (break " +
                     std::to_string(calls.break_on) + " on, " + std::to_string(calls.break_off) +
                     " off; DTR " + std::to_string(calls.dtr_on) + " on, " +
                     std::to_string(calls.dtr_off) + " off; modem status " +
                     std::to_string(calls.modem_status) + "), " +
                     std::to_string(monitor.transactions().size()) + " transactions, " +
                     std::to_string(monitor.violations().size()) + " protocol violations, " +
                     std::to_string(monitor.warnings().size()) + " warnings\n";
  for (const std::string& violation : monitor.violations()) {
    text += prefix + "violation at " + violation + "\n";
  }
  for (const std::string& warning : monitor.warnings()) {
    text += prefix + "warning at " + warning + "\n";
  }
  return text;
}

}  // namespace sim
