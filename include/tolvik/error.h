// What an operation on the bus gives back: its result, or an error that a program can test the
// way it tests one from Linux's /dev/i2c-N, by its errno value, with one line in English for a
// person. A failure is never a result: a port that stops working fails the operation under way.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace tolvik {

// The errno values, as Linux's bit-banged adapter gives them for the same event.
inline constexpr int kAddressNotAcknowledged = ENXIO;
inline constexpr int kDataNotAcknowledged = EIO;
inline constexpr int kPecMismatch = EBADMSG;
inline constexpr int kBadBlockCount = EPROTO;
inline constexpr int kMalformed = EINVAL;
// Ours, for what Linux has no such adapter for. SDA held low: no START can be made, and every
// byte would read as acknowledged; Linux's SMBus adapters say a bus that stays busy this way.
inline constexpr int kBusHeld = EBUSY;
// The port stopped working (a USB converter pulled out, say), or the adapter behind it does not
// sense SDA: CTS does not follow DTR.
inline constexpr int kPortFailed = ENODEV;
// The port cannot report its modem lines, so SDA cannot be read at all.
inline constexpr int kNoModemLines = EOPNOTSUPP;
// A stop asked for between the bytes of a transfer ended it there.
inline constexpr int kStopped = ECANCELED;

// Where in a transfer something happened: the message, counted from 0, and the byte within it,
// where byte 0 is the address and byte k the k-th byte of data.
struct Position {
  size_t message = 0;
  size_t byte = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Error {
  int code = 0;         // an errno value
  std::string message;  // one line in English, no newline
  // Set for the failures of a transfer that happen at one byte.
  std::optional<Position> at;
  friend bool operator==(const Error&, const Error&) = default;
};

// The error of a port whose call failed with system_error, wherever the operation noticed it.
inline Error PortFailedError(int system_error) {
  return Error{kPortFailed, "the port stopped working: " + std::string(std::strerror(system_error)),
               std::nullopt};
}

// The error of a port that cannot read SDA at all.
inline Error NoModemLinesError() {
  return Error{kNoModemLines, "the port does not report its modem lines, so CTS cannot show SDA",
               std::nullopt};
}

// Thrown by Result::value() on an error, for programs that would rather catch than test.
class BusError : public std::system_error {
 public:
  explicit BusError(Error error)
      : std::system_error(error.code, std::generic_category(), error.message),
        error_(std::move(error)) {}
  const Error& error() const { return error_; }

 private:
  Error error_;
};

// A value, or the error that took its place.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : held_(std::move(value)) {}      // NOLINT: a result is its value
  Result(Error error) : held_(std::move(error)) {}  // NOLINT: or its error

  bool ok() const { return held_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; on an error, throws BusError.
  const T& value() const& {
    Throw();
    return std::get<0>(held_);
  }
  T& value() & {
    Throw();
    return std::get<0>(held_);
  }
  T&& value() && {
    Throw();
    return std::get<0>(std::move(held_));
  }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  // The error; on a value, one with code 0.
  const Error& error() const {
    static const Error kNone;
    return ok() ? kNone : std::get<1>(held_);
  }

 private:
  void Throw() const {
    if (!ok()) throw BusError(std::get<1>(held_));
  }
  std::variant<T, Error> held_;
};

// An operation that gives nothing back but whether it worked.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: a status is its error

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  // Throws BusError on an error.
  void value() const {
    if (error_) throw BusError(*error_);
  }
  const Error& error() const {
    static const Error kNone;
    return error_ ? *error_ : kNone;
  }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace tolvik
