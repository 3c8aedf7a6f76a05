#include "demo/session.h"

#include <utility>

#include "demo/texts.h"
#include "tolvik/bus/check.h"

namespace demo {

HeldPort& HeldPort::operator=(std::unique_ptr<tolvik::serial::Port> port) {
  // The old port is destroyed only once the new one is in place, so nothing it does on its way
  // out can reach a port that is half gone; its hold goes first, as it refers to it.
  std::unique_ptr<tolvik::serial::Port> next =
      port ? std::move(port) : std::make_unique<tolvik::serial::NullPort>();
  auto hold = std::make_unique<tolvik::serial::StatusHold>(*next);
  std::unique_ptr<tolvik::serial::Port> old = std::exchange(port_, std::move(next));
  hold_ = std::move(hold);
  return *this;
}

std::unique_ptr<tolvik::serial::Port> HeldPort::Take() {
  auto null = std::make_unique<tolvik::serial::NullPort>();
  auto hold = std::make_unique<tolvik::serial::StatusHold>(*null);
  std::unique_ptr<tolvik::serial::Port> taken = std::exchange(port_, std::move(null));
  hold_ = std::move(hold);
  return taken;
}

Session::Session(tolvik::serial::Opener opener) : opener_(std::move(opener)) {}

Session::Session(Session&& other)
    : opener_(other.opener_),
      open_(std::exchange(other.open_, false)),
      followed_(std::exchange(other.followed_, false)),
      name_(std::exchange(other.name_, "")),
      device_(std::exchange(other.device_, "")),
      failure_(std::exchange(other.failure_, "")) {
  TakePort(other);
}

void Session::TakePort(Session& other) {
  // What was measured of the port goes with it.
  const int64_t delay = other.held_->hold().delay();
  *held_ = other.held_->Take();
  held_->hold().SetDelay(delay);
}

Session& Session::operator=(Session&& other) {
  if (this == &other) return *this;
  opener_ = other.opener_;
  TakePort(other);
  open_ = std::exchange(other.open_, false);
  followed_ = std::exchange(other.followed_, false);
  name_ = std::exchange(other.name_, "");
  device_ = std::exchange(other.device_, "");
  failure_ = std::exchange(other.failure_, "");
  return *this;
}

Session::~Session() { *held_ = nullptr; }

void Session::Idle() {
  tolvik::bus::Master lines = master();
  lines.LineControl(tolvik::bus::kIdle);
  if (!open_ || followed_ || held_->status_fresh()) return;
  followed_ = true;
  const tolvik::bus::CtsTest test = tolvik::bus::MeasureCtsFollowing(lines);
  // CTS that never follows has no delay to wait for: the bus reads as the lines say.
  if (test.following == tolvik::bus::CtsFollowing::kFollows) {
    held_->hold().SetDelay(test.timing.hold);
  }
}

bool Session::Open(std::string_view name) {
  Release();
  followed_ = false;
  tolvik::serial::OpenResult result = opener_(name);
  *held_ = std::move(result.port);
  open_ = result.ok();
  name_ = name;
  device_ = result.device;
  failure_ = open_ ? "" : DescribeFailure(name, result);
  return open_;
}

void Session::Release() {
  *held_ = nullptr;
  open_ = false;
}

std::string Session::Loss() const {
  const int error = held_->failure();
  if (!open_ || error == 0) return "";
  return DescribeLoss(name_, device_, error);
}

}  // namespace demo
