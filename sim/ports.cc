#include "tolvik/sim/ports.h"

#include <cerrno>
#include <functional>
#include <optional>
#include <utility>

#include "serial/com_name.h"
#include "tolvik/serial/tty_port.h"
#include "tolvik/sim/board.h"

namespace tolvik::sim {

struct PortWorld::State {
  struct Device {
    Role role = Role::kMissing;
    long vanish_after = 0;  // 0: never
    long calls = 0;
    bool held = false;
  };

  explicit State(tolvik::serial::Port& board_adapter) : adapter(board_adapter) {}

  Device* Find(std::string_view device) {
    const auto found = devices.find(device);
    return found != devices.end() ? &found->second : nullptr;
  }

  int Answer(std::string_view device, Call call) { return Answer(Find(device), call); }

  int Answer(Device* d, Call call) {
    const Role role = d != nullptr ? d->role : Role::kMissing;
    // A device that does not open answers nothing else either.
    if (role == Role::kMissing) return ENOENT;
    if (role == Role::kDenied) return EACCES;
    if (call == Call::kOpen) return 0;
    if (role == Role::kNotTerminal && call != Call::kLock) return ENOTTY;
    if (role == Role::kBusy && call == Call::kLock) return EWOULDBLOCK;
    if (role == Role::kBoard && d->vanish_after > 0 && ++d->calls >= d->vanish_after) {
      ++vanished;
      return EIO;
    }
    return 0;
  }

  tolvik::serial::Port& adapter;
  // A map keeps every device where it is, for the ports that refer to it.
  std::map<std::string, Device, std::less<>> devices;
  std::vector<std::string> tried;
  uint64_t vanished = 0;
};

// The board's adapter, for as long as the port is held; nothing reaches it once the device has
// gone.
class PortWorld::WorldPort final : public tolvik::serial::Port {
 public:
  // device is one of state's, which it never lets go of.
  WorldPort(std::shared_ptr<State> state, State::Device& device)
      : state_(std::move(state)), device_(device) {
    device_.held = true;
  }
  ~WorldPort() override { device_.held = false; }
  WorldPort(const WorldPort&) = delete;
  WorldPort& operator=(const WorldPort&) = delete;

  void SetBreak(bool on) override {
    if (Reached()) state_->adapter.SetBreak(on);
  }
  void SetDtr(bool on) override {
    if (Reached()) state_->adapter.SetDtr(on);
  }
  std::optional<uint8_t> ModemStatus() override {
    if (!Reached()) return std::nullopt;
    return state_->adapter.ModemStatus();
  }
  int failure() const override { return failure_ != 0 ? failure_ : state_->adapter.failure(); }
  bool status_fresh() const override { return state_->adapter.status_fresh(); }
  tolvik::serial::Clock& clock() override { return state_->adapter.clock(); }

 private:
  // One call on the device; keeps the first error, as a tty port does.
  bool Reached() {
    const int error = state_->Answer(&device_, Call::kLine);
    if (error != 0 && failure_ == 0) failure_ = error;
    return error == 0;
  }

  std::shared_ptr<State> state_;
  State::Device& device_;
  int failure_ = 0;
};

PortWorld::PortWorld(tolvik::serial::Port& adapter) : state_(std::make_shared<State>(adapter)) {}

PortWorld::PortWorld(Board& board, std::string_view board_port, long vanish_after)
    : PortWorld(board.adapter()) {
  if (!board_port.empty()) Place(board_port, Role::kBoard, vanish_after);
}

bool PortWorld::Place(std::string_view name, Role role, long vanish_after) {
  const std::optional<std::string> device = tolvik::serial::DevicePath(name);
  if (!device) return false;
  State::Device& d = state_->devices[*device];
  d.role = role;
  d.vanish_after = vanish_after;
  d.calls = 0;
  return true;
}

PortWorld::Role PortWorld::RoleOf(std::string_view name) const {
  const std::optional<std::string> device = tolvik::serial::DevicePath(name);
  const State::Device* d = device ? state_->Find(*device) : nullptr;
  return d != nullptr ? d->role : Role::kMissing;
}

int PortWorld::Answer(std::string_view device, Call call) { return state_->Answer(device, call); }

tolvik::serial::OpenResult PortWorld::Open(std::string_view name) { return Open(state_, name); }

tolvik::serial::Opener PortWorld::Opener() {
  return [state = state_](std::string_view name) { return Open(state, name); };
}

tolvik::serial::OpenResult PortWorld::Open(const std::shared_ptr<State>& state,
                                           std::string_view name) {
  using tolvik::serial::Failed;
  using tolvik::serial::OpenError;
  state->tried.emplace_back(name);
  const std::optional<std::string> path = tolvik::serial::DevicePath(name);
  if (!path) return Failed(OpenError::kBadName, "");
  const std::string& device = *path;
  State::Device* d = state->Find(device);
  // The real opener's calls in its order, each failing as it fails there.
  if (const int error = state->Answer(d, Call::kOpen); error != 0) {
    return Failed(tolvik::serial::ErrorOfOpen(error), device, error);
  }
  if (const int error = state->Answer(d, Call::kTerminal); error != 0) {
    return Failed(tolvik::serial::ErrorOfTerminalCheck(error), device, error);
  }
  int error = state->Answer(d, Call::kLock);
  // Held by this very program counts as held: the lock is exclusive, whoever holds it.
  if (error == 0 && d->held) error = EWOULDBLOCK;
  if (error != 0) {
    return Failed(error == EWOULDBLOCK ? OpenError::kBusy : tolvik::serial::ErrorOfOpen(error),
                  device, error);
  }
  auto port = std::make_unique<WorldPort>(state, *d);
  // TIOCEXCL; when it fails the port goes, and the lock with it.
  if (const int exclusive = state->Answer(d, Call::kLine); exclusive != 0) {
    return Failed(tolvik::serial::ErrorOfOpen(exclusive), device, exclusive);
  }
  return tolvik::serial::Opened(std::move(port), device);
}

bool PortWorld::Held(std::string_view name) const {
  const std::optional<std::string> device = tolvik::serial::DevicePath(name);
  const State::Device* d = device ? state_->Find(*device) : nullptr;
  return d != nullptr && d->held;
}

const std::vector<std::string>& PortWorld::tried() const { return state_->tried; }

uint64_t PortWorld::vanished() const { return state_->vanished; }

}  // namespace tolvik::sim
