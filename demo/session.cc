#include "demo/session.h"

#include <utility>

#include "demo/texts.h"

namespace demo {

HeldPort& HeldPort::operator=(std::unique_ptr<tolvik::serial::Port> port) {
  // The old port is destroyed only once the new one is in place, so nothing it does on its way
  // out can reach a port that is half gone.
  port_ = port ? std::move(port) : std::make_unique<tolvik::serial::NullPort>();
  return *this;
}

std::unique_ptr<tolvik::serial::Port> HeldPort::Take() {
  return std::exchange(port_, std::make_unique<tolvik::serial::NullPort>());
}

Session::Session(tolvik::serial::Opener opener) : opener_(std::move(opener)) {}

Session::Session(Session&& other)
    : opener_(other.opener_),
      open_(std::exchange(other.open_, false)),
      name_(std::exchange(other.name_, "")),
      device_(std::exchange(other.device_, "")),
      failure_(std::exchange(other.failure_, "")) {
  *held_ = other.held_->Take();
}

Session& Session::operator=(Session&& other) {
  if (this == &other) return *this;
  opener_ = other.opener_;
  *held_ = other.held_->Take();
  open_ = std::exchange(other.open_, false);
  name_ = std::exchange(other.name_, "");
  device_ = std::exchange(other.device_, "");
  failure_ = std::exchange(other.failure_, "");
  return *this;
}

Session::~Session() { *held_ = nullptr; }

bool Session::Open(std::string_view name) {
  Release();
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
