// Where a twin writes its waveform: only ever a regular file. A device, FIFO or terminal named
// by mistake would take the text (a serial device would even have its lines changed by the
// open alone), or block the run.
#pragma once

#include <array>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>

namespace wire {

class TraceFile {
 public:
  TraceFile();
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // What Open would refuse path for, without touching the file: "" when it would take it.
  static std::string Check(const std::string& path);
  // Creates or empties path. Returns what is wrong, or "" when it is open.
  std::string Open(const std::string& path);
  bool is_open() const { return buffer_.fd >= 0; }
  std::ostream& stream() { return stream_; }
  // Writes out what is buffered, so that the file holds the run up to now in whole lines, for
  // whenever control goes back to the person (who may stop the program and open the file).
  // False once any write has failed.
  bool Flush();
  // Writes out what is buffered and closes; false when any write failed. It never calls the
  // failure handler.
  bool Close();
  // The errno of the first write (or close) that failed; 0 while none has.
  int error() const { return buffer_.error; }
  // Called once, at the first write that fails, with its errno. It may throw to stop the run
  // right there: the exception leaves through whatever was writing (the stream, Flush). Without
  // a handler, or when it returns, the failure is only kept in error() and everything after it
  // is dropped; the stream itself never goes bad.
  void OnFailure(std::function<void(int error)> failed) { buffer_.failed = std::move(failed); }

 private:
  struct Buffer final : std::streambuf {
    Buffer() { setp(data.data(), data.data() + data.size()); }
    int overflow(int c) override;
    int sync() override;
    void Drain();
    int fd = -1;
    int error = 0;
    std::function<void(int)> failed;
    std::array<char, 1 << 16> data{};
  };

  Buffer buffer_;
  std::ostream stream_;
};

}  // namespace wire
