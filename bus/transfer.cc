/*
 * Runs a list of messages as one I2C transaction through the Master's bit-level calls. Transfer
 * first checks the list with Refusal; RunTransfer skips that check for the SMBus quick read. Run
 * sends a START, then for each message an address (unless kNoStart) and its bytes, with either
 * STOP-START or a repeated START between messages, and one STOP at the end. The first error or
 * granted stop request records error_ and sets ended_, which ends the loop. A port failure,
 * checked before and after the STOP, takes precedence over error_. Success returns the number of
 * messages.
 */
#include "tolvik/bus/transfer.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "bus/transfer_run.h"

namespace tolvik::bus {

namespace {

// Zero-padded to the given number of digits: Hex(0x5, 2) gives "0x05".
std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%0*x", digits, value);
  return text;
}

std::string AddressText(const Message& message) {
  // Ten-bit addresses are shown with three hex digits, seven-bit ones with two.
  return Hex(message.address, (message.flags & kTenBit) != 0 ? 3 : 2);
}

// "message 2" for any but a transfer's only message.
std::string OfMessage(size_t index, size_t count) {
  // index counts from 0 but is shown from 1.
  return count == 1 ? "" : " of message " + std::to_string(index + 1);
}

// One transfer under way: the flags of each message as Linux's bit-banging algorithm takes them.
class Run {
 public:
  Run(Master& master, std::span<Message> messages, const StopAsked& stop)
      : master_(master), messages_(messages), stop_(stop) {}

  Result<size_t> operator()() {
    master_.I2CStart();
    // The loop also ends after any message that set ended_, through an error, a stop or a port
    // failure.
    for (size_t m = 0; m < messages_.size() && !ended_; ++m) {
      Message& message = messages_[m];
      const bool later = m + 1 < messages_.size();
      // A kNoStart message carries on from the previous one with no START and no address byte; its
      // bytes simply follow.
      if ((message.flags & kNoStart) == 0) {
        if (m > 0) {
          // The previous message's kStop asks for a full STOP before the new START; otherwise a
          // repeated START keeps hold of the bus.
          if ((messages_[m - 1].flags & kStop) != 0) {
            master_.I2CStop();
            master_.I2CStart();
          } else {
            master_.RepeatedStart();
          }
        }
        if (!Address(m) || ended_) break;
      }
      if (message.read()) {
        ReadBytes(m, later);
      } else {
        WriteBytes(m, later);
      }
    }
    // A port failure is checked both before and after the STOP. Either one returns PortFailed in
    // place of any error_ already set.
    if (master_.port().failure() != 0) return PortFailed();
    master_.I2CStop();
    if (master_.port().failure() != 0) return PortFailed();
    // The error is returned only after the STOP, so the bus has been released first.
    if (error_) return *std::move(error_);
    return messages_.size();
  }

 private:
  bool IgnoresNak(size_t m) const { return (messages_[m].flags & kIgnoreNak) != 0; }

  // m is the message's index and byte is how many of its bytes had been handled; 0 means the
  // address.
  void End(int code, std::string text, size_t m, size_t byte) {
    error_ = Error{code, std::move(text), Position{m, byte}};
    ended_ = true;
  }

  // After a byte: a port that stopped working ends the transfer without another call.
  bool PortGone() {
    if (master_.port().failure() == 0) return false;
    ended_ = true;
    return true;
  }

  // Asked only where another byte would follow: after the transfer's last the STOP comes anyway.
  bool Stopping(size_t m, size_t bytes, bool more) {
    // stop_ may be empty. It is asked only when more bytes or messages follow, and a granted
    // request ends the transfer at this position.
    if (!more || !stop_ || !stop_()) return false;
    End(kStopped, "the transfer was stopped", m, bytes);
    return true;
  }

  // The address byte (two for a 10-bit address, and for its read a repeated START and the
  // first again with the read bit). False when the transfer ends here.
  bool Address(size_t m) {
    const Message& message = messages_[m];
    const bool nak_ok = IgnoresNak(m);
    // The first message's address is the transfer's own; a later one is named by its message.
    const std::string unanswered = "address " + AddressText(message) +
                                   (m == 0 ? "" : OfMessage(m, messages_.size())) +
                                   " not acknowledged";
    if ((message.flags & kTenBit) != 0) {
      // The ten-bit header holds address bits 9 and 8 in bits 2 and 1 after 0xf0. For 0x2a5: 0x2a5
      // >> 7 = 5, 5 & 6 = 4, so the header is 0xf4 and the second byte 0xa5.
      const auto first = static_cast<uint8_t>(0xf0 | ((message.address >> 7) & 0x06));
      if (!master_.WriteByte(first) && !nak_ok) {
        End(kAddressNotAcknowledged, unanswered, m, 0);
        return false;
      }
      if (PortGone()) return false;
      if (!master_.WriteByte(static_cast<uint8_t>(message.address & 0xff)) && !nak_ok) {
        End(kAddressNotAcknowledged, unanswered, m, 0);
        return false;
      }
      if (PortGone()) return false;
      if (message.read()) {
        // A ten-bit read sends the write header and low byte, then a repeated START and the header
        // again with the read bit set.
        master_.RepeatedStart();
        if (!master_.WriteByte(static_cast<uint8_t>(first | 1)) && !nak_ok) {
          End(kDataNotAcknowledged, unanswered + " for the read", m, 0);
          return false;
        }
      }
      return !PortGone();
    }
    uint8_t byte = AddressByte(message.address, message.read());
    // kReverseDirection flips only the R/W bit on the wire; read() still decides whether bytes are
    // read or written.
    if ((message.flags & kReverseDirection) != 0) byte ^= 1;
    // With kIgnoreNak, a not-acknowledge is passed over and the transfer goes on as if the byte
    // was answered.
    if (!master_.WriteByte(byte) && !nak_ok) {
      End(kAddressNotAcknowledged, unanswered, m, 0);
      return false;
    }
    return !PortGone();
  }

  void WriteBytes(size_t m, bool later) {
    const Message& message = messages_[m];
    const std::vector<uint8_t>& data = message.data;
    // Before the first byte, a stop is asked for only if a byte or a later message would follow.
    if (Stopping(m, 0, !data.empty() || later)) return;
    for (size_t i = 0; i < data.size(); ++i) {
      if (!master_.WriteByte(data[i]) && !IgnoresNak(m)) {
        End(kDataNotAcknowledged,
            "byte " + std::to_string(i + 1) + OfMessage(m, messages_.size()) + " not acknowledged",
            m, i + 1);
        return;
      }
      if (PortGone() || Stopping(m, i + 1, i + 1 < data.size() || later)) return;
    }
  }

  void ReadBytes(size_t m, bool later) {
    Message& message = messages_[m];
    std::vector<uint8_t>& data = message.data;
    // With kNoReadAck the master sends neither ACK nor NACK after a byte, and no stop is asked
    // inside the loop.
    const bool acknowledges = (message.flags & kNoReadAck) == 0;
    const bool receive_length = (message.flags & kReceiveLength) != 0;
    size_t count = data.size();
    size_t i = 0;
    while (i < count) {
      data[i] = master_.ReadByte();
      ++i;
      // The first byte is the count, and data grows by it. With a count slot and a PEC slot (size
      // 2) and a count of 3, count becomes 5: the count, three bytes and the PEC.
      if (i == 1 && receive_length) {
        const uint8_t n = data[0];
        if (n == 0 || n > kMaxBlock) {
          // The chip is sent a not-acknowledge, so that it lets go of SDA for the STOP.
          if (acknowledges) master_.MasterNack();
          End(kBadBlockCount,
              "block count " + std::to_string(n) + OfMessage(m, messages_.size()) +
                  " is not 1 to 32",
              m, 1);
          return;
        }
        count += n;
        data.resize(count);
      }
      if (PortGone()) return;
      if (!acknowledges) continue;
      // The chip sends on after an acknowledge; only a not-acknowledge makes it let go.
      if (i == count || Stopping(m, i, true)) {
        master_.MasterNack();
        if (ended_) return;
        break;
      }
      master_.MasterAck();
    }
    // After a read of nothing the chip is sending already: not a place to stop.
    Stopping(m, i, later && i > 0);
  }

  // Every read's data is cleared, so a transfer lost to the port hands back no partial bytes.
  Error PortFailed() {
    for (Message& message : messages_) {
      if (message.read()) message.data.clear();
    }
    return PortFailedError(master_.port().failure());
  }

  // master_ and stop_ are references, so the Master and the StopAsked must outlive the Run. ended_
  // ends the loop and error_ holds the first failure.
  Master& master_;
  std::span<Message> messages_;
  const StopAsked& stop_;
  bool ended_ = false;
  std::optional<Error> error_;
};

}  // namespace

// Checks the whole list before anything goes on the bus and returns the first problem, or nullopt
// when there is none.
std::optional<Error> Refusal(std::span<const Message> messages) {
  const auto refused = [](std::string text) { return Error{kMalformed, std::move(text), {}}; };
  if (messages.empty()) return refused("a transfer needs a message");
  if (messages.size() > kMaxMessages) {
    return refused("a transfer takes at most " + std::to_string(kMaxMessages) + " messages, not " +
                   std::to_string(messages.size()));
  }
  for (size_t m = 0; m < messages.size(); ++m) {
    const Message& message = messages[m];
    const std::string which = "message " + std::to_string(m + 1);
    if (message.data.size() > kMaxMessageBytes) {
      return refused(which + " has " + std::to_string(message.data.size()) +
                     " bytes; a message takes at most " + std::to_string(kMaxMessageBytes));
    }
    if ((message.flags & kTenBit) != 0) {
      if (message.address > 0x3ff) {
        return refused("address " + Hex(message.address, 3) + " of " + which +
                       " does not fit in 10 bits");
      }
    } else if (message.address > 0x7f) {
      return refused("address " + Hex(message.address, 2) + " of " + which +
                     " has more than 7 bits (an address byte? its 7-bit address is " +
                     Hex(message.address >> 1, 2) + ")");
    }
    if ((message.flags & kReceiveLength) != 0) {
      if (!message.read()) return refused(which + " is a write that asks for a count read");
      // A count read holds only the count's slot, plus a PEC slot when PEC is used; Run grows it
      // as the count arrives.
      if (message.data.size() != 1 && message.data.size() != 2) {
        return refused(which + " reads a count: it has room for the count (and a PEC) only");
      }
    } else if (message.read() && message.data.empty()) {
      return refused(which + " reads no bytes: only an SMBus quick command reads none");
    }
  }
  return std::nullopt;
}

Result<size_t> Transfer(Master& master, std::span<Message> messages, const StopAsked& stop) {
  if (std::optional<Error> refused = Refusal(messages)) return *std::move(refused);
  return RunTransfer(master, messages, stop);
}

Result<size_t> RunTransfer(Master& master, std::span<Message> messages, const StopAsked& stop) {
  return Run(master, messages, stop)();
}

}  // namespace tolvik::bus
