// What went over the wire, decoded from the resolved bus the way a logic analyser would: it
// sees SCL and SDA, and DTR, the master's own hold on SDA, but never the devices. It knows the
// board's converter only by what the wire says to it.
#pragma once

#include <cstdint>
#include <functional>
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

// Violations are breaches of the bus protocol itself: a condition that cuts into a byte, a
// clock with no START. Warnings are transactions that keep the protocol but that a master
// should not make, or that the devices on this board take badly; each kind is said at most
// once per transaction (or per stretch of idle bus).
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

  // Called as each transaction ends, from inside the platform call that ended it; it must not
  // drive the bus.
  void SetTransactionObserver(Observer observer) { observer_ = std::move(observer); }

  void BusChanged(bool scl, bool sda) override;
  void CallDone(Call call, const LineLevels& lines) override;

 private:
  // kRise or kFall by the time a state's handler sees it.
  using Edge = BusEvent;

  enum class Warning : unsigned {
    kAutoIncrementWithOutputOff,
    kReservedControlBits,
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
  // The converter's control byte as the wire last set it, from power-up.
  uint8_t converter_control_ = 0;
  bool dtr_ = true;  // the master's own hold on SDA: the port comes up with it released
  CallCounts calls_;
  Observer observer_;
};

}  // namespace tolvik::wire
