#include "wire/trace_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "wire/output_file.h"

namespace wire {

namespace {

std::string Refusal(const std::string& path, const std::string& why) {
  return "cannot write the trace " + path + ": " + why;
}

}  // namespace

TraceFile::TraceFile() : stream_(&buffer_) {
  // The buffer reports no failure to the stream, so only a failure handler's own exception can
  // set badbit; this lets it through to the caller instead of the stream swallowing it.
  stream_.exceptions(std::ios::badbit);
}

TraceFile::~TraceFile() { Close(); }

std::string TraceFile::Check(const std::string& path) {
  const std::string why = CheckOutputPath(path);
  return why.empty() ? "" : Refusal(path, why);
}

std::string TraceFile::Open(const std::string& path) {
  Close();
  OutputFile file = OpenOutputFile(path);
  if (file.fd < 0) return Refusal(path, file.error);
  buffer_.fd = file.fd;
  buffer_.error = 0;
  stream_.clear();
  return "";
}

bool TraceFile::Flush() {
  buffer_.pubsync();
  return buffer_.error == 0;
}

bool TraceFile::Close() {
  if (buffer_.fd >= 0) {
    // Close runs from the destructor too, where an exception would end the process.
    const std::function<void(int)> failed = std::exchange(buffer_.failed, nullptr);
    buffer_.pubsync();
    if (::close(buffer_.fd) != 0 && buffer_.error == 0) buffer_.error = errno;
    buffer_.fd = -1;
    buffer_.failed = failed;
  }
  return buffer_.error == 0;
}

void TraceFile::Buffer::Drain() {
  const char* at = pbase();
  const char* const end = pptr();
  // Emptied first, so that a handler that throws leaves the buffer as good as new.
  setp(data.data(), data.data() + data.size());
  if (fd < 0 || error != 0) return;
  while (at < end) {
    const ssize_t n = ::write(fd, at, static_cast<size_t>(end - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      if (failed) failed(error);
      return;
    }
    at += n;
  }
}

int TraceFile::Buffer::overflow(int c) {
  Drain();
  if (c != traits_type::eof()) {
    *pptr() = static_cast<char>(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int TraceFile::Buffer::sync() {
  Drain();
  return 0;
}

}  // namespace wire
