#include "tolvik/sim/open.h"

#include <memory>
#include <optional>
#include <utility>

#include "tolvik/sim/ports.h"

namespace tolvik::sim {

namespace {

// The port the board sits behind, with a share of the board that keeps it alive.
class SharedBoardPort final : public serial::Port {
 public:
  SharedBoardPort(std::shared_ptr<Board> board, std::unique_ptr<serial::Port> port)
      : board_(std::move(board)), port_(std::move(port)) {}
  void SetBreak(bool on) override { port_->SetBreak(on); }
  void SetDtr(bool on) override { port_->SetDtr(on); }
  std::optional<uint8_t> ModemStatus() override { return port_->ModemStatus(); }
  int failure() const override { return port_->failure(); }
  bool status_fresh() const override { return port_->status_fresh(); }
  serial::Clock& clock() override { return port_->clock(); }

 private:
  std::shared_ptr<Board> board_;  // first: the port forwards to its adapter
  std::unique_ptr<serial::Port> port_;
};

// Where the board is met: any name would do, as nothing else is placed in its world.
constexpr char kBoardPort[] = "COM1";

}  // namespace

Result<Bus> Open(std::shared_ptr<Board> board) {
  if (!board) return Error{kMalformed, "no board", std::nullopt};
  // Behind a port name, as every program meets the board, so that the bus opens on it the way
  // it opens on a real port.
  serial::OpenResult opened = PortWorld(*board, kBoardPort).Open(kBoardPort);
  if (!opened.ok()) return Error{kPortFailed, "the board's port did not open", std::nullopt};
  return Bus::On(std::make_unique<SharedBoardPort>(std::move(board), std::move(opened.port)));
}

}  // namespace tolvik::sim
