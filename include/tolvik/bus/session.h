// One program's hold on one port: opened by name through an opener, the null port in its
// place when it does not open, and the master on whichever it is.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tolvik/bus/master.h"
#include "tolvik/serial/opener.h"
#include "tolvik/serial/port.h"

namespace tolvik::bus {

class Session {
 public:
  explicit Session(tolvik::serial::Opener opener);
  Session(Session&&) = default;
  Session& operator=(Session&&) = default;

  // Lets go of the port held, so that it cannot lock out its own reopening, then opens name.
  // True when it opened; otherwise the null port stands in and Failure() says why. The bus is
  // left as the open found it: the caller idles it when it is ready to.
  bool Open(std::string_view name);
  // Back to the null port.
  void Release();
  // Both lines released.
  void Idle() { master().LineControl(kIdle); }

  Master master() { return Master(*port); }
  bool is_open() const { return open_; }
  // Why the last Open failed, one line for a person; empty when it opened.
  std::string Failure() const { return failure_; }
  // Why the open port stopped working, one line for a person; empty while it works, or when
  // none is open.
  std::string Loss() const;

  // Never null: a port that did not open is a NullPort, so every sequence runs and changes
  // nothing. The programs' own names for it refer here.
  std::unique_ptr<tolvik::serial::Port> port = std::make_unique<tolvik::serial::NullPort>();

 private:
  tolvik::serial::Opener opener_;
  bool open_ = false;
  std::string name_;
  std::string device_;
  std::string failure_;
};

}  // namespace tolvik::bus
