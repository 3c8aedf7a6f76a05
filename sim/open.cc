#include "tolvik/sim/open.h"

#include <optional>
#include <utility>

namespace tolvik::sim {

namespace {

// The board's adapter, with a share of the board that keeps it alive.
class SharedBoardPort final : public serial::Port {
 public:
  explicit SharedBoardPort(std::shared_ptr<Board> board) : board_(std::move(board)) {}
  void SetBreak(bool on) override { board_->adapter().SetBreak(on); }
  void SetDtr(bool on) override { board_->adapter().SetDtr(on); }
  std::optional<uint8_t> ModemStatus() override { return board_->adapter().ModemStatus(); }
  int failure() const override { return board_->adapter().failure(); }

 private:
  std::shared_ptr<Board> board_;
};

}  // namespace

Result<Bus> Open(std::shared_ptr<Board> board) {
  if (!board) return Error{kMalformed, "no board", std::nullopt};
  return Bus::On(std::make_unique<SharedBoardPort>(std::move(board)));
}

}  // namespace tolvik::sim
