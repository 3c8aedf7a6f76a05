// Where a twin writes its waveform: only ever a regular file. A device, FIFO or terminal named
// by mistake would take the text (a serial device would even have its lines changed by the
// open alone), or block the run.
#pragma once

#include <array>
#include <ostream>
#include <streambuf>
#include <string>

namespace sim {

class TraceFile {
 public:
  TraceFile() : stream_(&buffer_) {}
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Creates or empties path. Returns what is wrong, or "" when it is open.
  std::string Open(const std::string& path);
  bool is_open() const { return buffer_.fd >= 0; }
  std::ostream& stream() { return stream_; }
  // Writes out what is buffered and closes; false when any write failed.
  bool Close();
  // Writes out what is buffered, for a run that is about to end abruptly.
  void Flush() { stream_.flush(); }

 private:
  struct Buffer final : std::streambuf {
    Buffer() { setp(data.data(), data.data() + data.size()); }
    int overflow(int c) override;
    int sync() override;
    bool Drain();
    int fd = -1;
    bool failed = false;
    std::array<char, 1 << 16> data{};
  };

  Buffer buffer_;
  std::ostream stream_;
};

}  // namespace sim
