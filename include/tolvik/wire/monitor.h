// What went over the wire, decoded from the resolved bus the way a logic analyser would: it
// sees SCL and SDA, and DTR, the master's own hold on SDA, but never the devices. It knows the
// board's converter only by what the wire says to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tolvik/wire/bus_watch.h"
#include "tolvik/wire/lines.h"

namespace tolvik::wire {

// From a START to its STOP, or unstopped to a repeated START. bytes[0] is the address byte
// (address x 2, plus 1 for a read); acked[i] is the answer to bytes[i], given by the slave for
// bytes written and by the master for bytes read. Only whole bytes with their acknowledge bit
// are kept. warnings holds what the monitor found questionable in it, in the order found.
struct Transaction {
  std::vector<uint8_t> bytes;
  std::vector<bool> acked;
  bool stopped = false;
  std::vector<std::string> warnings = {};

  bool operator==(const Transaction&) const = default;
};

// One line: "S 0x48 W A | 40 A | 7F A | P". S is the START; then the 7-bit address in hex with
// R or W and the answer, A (acknowledged) or N (not); then each further byte as two hex digits
// with its A or N; P is the STOP, missing when a repeated START cut the transaction off. Each
// warning follows as "  (warning: what)".
std::string Format(const Transaction& transaction);

// Platform calls by kind.
struct CallCounts {
  uint64_t break_on = 0;
  uint64_t break_off = 0;
  uint64_t dtr_on = 0;
  uint64_t dtr_off = 0;
  uint64_t modem_status = 0;

  uint64_t total() const { return break_on + break_off + dtr_on + dtr_off + modem_status; }
  bool operator==(const CallCounts&) const = default;
};

// What one chip kind dislikes on the wire, as a chip's decoder stacks on an I2C decoder: fed
// with the monitor's decoded bytes, each as it completes with its answer, it warns of what is
// questionable to that chip (the converter's auto-increment with its output off, an EEPROM's page
// write that wraps). The monitor itself knows only what I2C says.
class ChipWatcher {
 public:
  virtual ~ChipWatcher() = default;
  // transaction as it stands, its last byte the one just done; warn says a warning, which the
  // monitor keeps once per transaction.
  virtual void ByteDone(const Transaction& transaction,
                        const std::function<void(const std::string&)>& warn) = 0;
  // The transaction whole, at its STOP or unstopped at a repeated START.
  virtual void Ended(const Transaction& /*transaction*/) {}
};

// Violations are breaches of the bus protocol itself: a condition that cuts into a byte, a
// clock with no START. Warnings are transactions that keep the protocol but that a master
// should not make, or that a watched chip takes badly; each is said at most once per
// transaction (or per stretch of idle bus).
class Monitor final : public Probe {
 public:
  enum class State { kFindStart, kFindAddress, kFindData, kFindAck };

  using Observer = std::function<void(const Transaction&)>;

  const std::vector<Transaction>& transactions() const { return transactions_; }
  // Each in the form "call N: what happened".
  const std::vector<std::string>& violations() const { return violations_; }
  // The same form.
  const std::vector<std::string>& warnings() const { return warnings_; }
  const CallCounts& calls() const { return calls_; }
  State state() const { return state_; }

  // From now on watcher hears of every byte and transaction too.
  void Watch(std::unique_ptr<ChipWatcher> watcher) { watchers_.push_back(std::move(watcher)); }

  // Called as each transaction ends, from inside the platform call that ended it; it must not
  // drive the bus.
  void SetTransactionObserver(Observer observer) { observer_ = std::move(observer); }

  void BusChanged(bool scl, bool sda) override;
  void CallDone(Call call, const LineLevels& lines) override;

 private:
  // kRise or kFall by the time a state's handler sees it.
  using Edge = BusEvent;

  enum class Warning : unsigned {
    kReadEndedAfterAcknowledge,
    kStopNotSeen,
    kEmptyMessage,
    kBytesAfterUnansweredAddress,
  };

  void OnStart();
  void OnStop();
  void OnFindStart(Edge edge);
  void OnFindByte(Edge edge);
  void OnFindAck(Edge edge);
  // What the byte just completed, with its answer, means to the devices on the board.
  void ByteDone();
  // The master let SDA go under a high clock: a STOP, unless something held SDA low.
  void MasterReleasedSda(const LineLevels& lines);
  // The transaction is a read whose last answer was an acknowledge, and no byte has begun
  // since but the one clock a STOP sets up with.
  bool ReadGoingOnAfterAcknowledge() const;

  // A START or STOP outside the gap between bytes.
  void CheckCondition(const char* condition);
  void Begin();
  void End(bool stopped);
  void Flag(const std::string& what);
  void Warn(Warning kind, const std::string& what);
  // A watcher's warning, said once per transaction by its text.
  void Warn(const std::string& what);
  void Keep(const std::string& what);

  State state_ = State::kFindStart;
  BusWatch watch_;
  int bits_ = 0;
  uint8_t shift_ = 0;
  bool idle_clock_ = false;  // SCL rose while idle, with no START or STOP since
  bool stray_flagged_ = false;
  Transaction current_;
  std::vector<Transaction> transactions_;
  std::vector<std::string> violations_;
  std::vector<std::string> warnings_;
  unsigned warned_ = 0;  // the kinds said since the transaction, or the idle bus, began
  // Shared, so that a copy of the monitor, a record of what it has seen, is one still.
  std::vector<std::shared_ptr<ChipWatcher>> watchers_;
  std::set<std::string> chip_warned_;  // the watchers' warnings said in this transaction
  bool dtr_ = true;  // the master's own hold on SDA: the port comes up with it released
  CallCounts calls_;
  Observer observer_;
};

}  // namespace tolvik::wire
