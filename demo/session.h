// One program's hold on one port: opened by name through an opener, the null port in its
// place when it does not open, and masters on whichever port it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tolvik/bus/lines.h"
#include "tolvik/bus/master.h"
#include "tolvik/serial/opener.h"
#include "tolvik/serial/port.h"
#include "tolvik/serial/status_hold.h"

namespace demo {

// The port a session holds, as the programs name it (PortHandle): a port that passes each
// line call on to the one it holds now. The masters taken from a session share it, so it
// lives as long as the last of them, and a port it lets go of is out of their reach at once.
class HeldPort final : public tolvik::serial::Port {
 public:
  HeldPort() = default;
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  // Holds port from now on, and lets go of the one held before at once, so that it cannot
  // lock out its own reopening. Null holds the null port.
  HeldPort& operator=(std::unique_ptr<tolvik::serial::Port> port);
  // Lets go of the port held, without closing it, and holds the null port.
  std::unique_ptr<tolvik::serial::Port> Take();
  // The port held now: never null.
  tolvik::serial::Port* get() const { return port_.get(); }

  void SetBreak(bool on) override { hold_->SetBreak(on); }
  void SetDtr(bool on) override { hold_->SetDtr(on); }
  std::optional<uint8_t> ModemStatus() override { return hold_->ModemStatus(); }
  int failure() const override { return port_->failure(); }
  bool status_fresh() const override { return port_->status_fresh(); }
  tolvik::serial::Clock& clock() override { return port_->clock(); }

  // The wait of each status read after a line change, on the port held now; a new port starts
  // with none.
  tolvik::serial::StatusHold& hold() { return *hold_; }

 private:
  std::unique_ptr<tolvik::serial::Port> port_ = std::make_unique<tolvik::serial::NullPort>();
  std::unique_ptr<tolvik::serial::StatusHold> hold_ =
      std::make_unique<tolvik::serial::StatusHold>(*port_);
};

class Session {
 public:
  explicit Session(tolvik::serial::Opener opener);
  // The port goes with the session moved; the one moved from holds the null port, is not
  // open, and keeps its opener, so that it can open again. A master stays with the session it
  // was taken from.
  Session(Session&& other);
  Session& operator=(Session&& other);
  // Lets go of the port: a master still kept drives the null port from then on.
  ~Session();

  // Lets go of the port held, so that it cannot lock out its own reopening, then opens name.
  // True when it opened; otherwise the null port stands in and Failure() says why. The bus is
  // left as the open found it: the caller idles it when it is ready to.
  bool Open(std::string_view name);
  // Back to the null port.
  void Release();
  // Both lines released. The first time after an open, on a port whose status may come late
  // (a converter that reports it on its own), it also measures how late, by the adapter's test
  // of CTS following DTR, and from then on every status read after a line change waits that
  // long. A port whose status is fresh sees nothing but the two calls of the idle bus.
  void Idle();

  // A master on whatever port the session holds at each call: the one open now, the next one
  // opened, the null port after Release and once the session is gone. It may be kept as long
  // as the program likes.
  tolvik::bus::Master master() { return tolvik::bus::Master(held_); }
  // The port held now, and where a program (or a test) puts a port of its own in its place.
  HeldPort& port() { return *held_; }
  bool is_open() const { return open_; }
  // Why the last Open failed, one line for a person; empty when it opened.
  std::string Failure() const { return failure_; }
  // Why the open port stopped working, one line for a person; empty while it works, or when
  // none is open.
  std::string Loss() const;

 private:
  void TakePort(Session& other);

  tolvik::serial::Opener opener_;
  // Never null, and the same for the session's whole life, so that a master or a name taken
  // from it never has to follow it anywhere.
  std::shared_ptr<HeldPort> held_ = std::make_shared<HeldPort>();
  bool open_ = false;
  bool followed_ = false;  // the status's delay measured on the port open now
  std::string name_;
  std::string device_;
  std::string failure_;
};

}  // namespace demo
