/*
 * Builds a run report from a monitor: one line of call counts and totals, then one line per
 * violation and per warning. Every line starts with the program's name. The monitor's entries
 * already begin with "call N: ", so each line here reads as "violation at call N: …".
 */
#include "wire/summary.h"

namespace wire {

std::string Summary(const tolvik::wire::Monitor& monitor, std::string_view program) {
  const tolvik::wire::CallCounts& calls = monitor.calls();
  const std::string prefix = std::string(program) + ": ";
  // The total is taken from CallCounts, so whether it equals the sum of the five counts shown
  // depends on that type.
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

}  // namespace wire
