/*
 * Wraps an opened port in optional layers, a timing floor and a skip of unchanged levels. StackFor
 * chooses them once, and Stacked adds them to each port an opener returns.
 */
#include "tolvik/serial/port_stack.h"

#include <utility>

namespace tolvik::serial {

StackedPort::StackedPort(std::unique_ptr<Port> port, const PortStack& stack)
    : port_(std::move(port)), top_(port_.get()) {
  // Each layer wraps the one below it and top_ ends on the outermost, so calls pass through the
  // skip, then the floor, then the port.
  if (stack.floor) top_ = &floor_.emplace(*top_, *stack.floor, *stack.clock);
  if (stack.skip_unchanged) top_ = &skip_.emplace(*top_);
}

PortStack StackFor(int khz, bool skip_unchanged, Clock& clock) {
  PortStack stack;
  if (khz != 0) stack.floor = TimingForKhz(khz);
  stack.skip_unchanged = skip_unchanged;
  stack.clock = &clock;
  return stack;
}

Opener Stacked(Opener opener, const PortStack& stack) {
  if (!stack.floor && !stack.skip_unchanged) return opener;
  return [opener = std::move(opener), stack](std::string_view name) {
    OpenResult result = opener(name);
    if (result.ok()) result.port = std::make_unique<StackedPort>(std::move(result.port), stack);
    return result;
  };
}

}  // namespace tolvik::serial
