/*
 * Keeps one serial port, opened by name through the opener it is given, along with the name,
 * device and failure text of the last open. Open drops whatever was open before it tries again,
 * and Loss reports a failure that the open port shows later.
 */
#include "tolvik/bus/session.h"

#include <utility>

namespace tolvik::bus {

Session::Session(tolvik::serial::Opener opener) : opener_(std::move(opener)) {}

bool Session::Open(std::string_view name) {
  Release();
  tolvik::serial::OpenResult result = opener_(name);
  // A failed open can hand back no port; a NullPort stands in for it so later calls such as Loss
  // still have a port to ask.
  port = result.port ? std::move(result.port) : std::make_unique<tolvik::serial::NullPort>();
  open_ = result.ok();
  name_ = name;
  device_ = result.device;
  // The failure text is kept only when the open failed.
  failure_ = open_ ? "" : tolvik::serial::DescribeFailure(name, result);
  return open_;
}

void Session::Release() {
  port = std::make_unique<tolvik::serial::NullPort>();
  open_ = false;
}

std::string Session::Loss() const {
  const int error = port->failure();
  if (!open_ || error == 0) return "";
  return tolvik::serial::DescribeLoss(name_, device_, error);
}

}  // namespace tolvik::bus
