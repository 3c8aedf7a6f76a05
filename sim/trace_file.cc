#include "sim/trace_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/output_file.h"

namespace sim {

namespace {

std::string Refusal(const std::string& path, const char* why) {
  return "cannot write the trace " + path + ": " + why;
}

}  // namespace

TraceFile::~TraceFile() { Close(); }

std::string TraceFile::Open(const std::string& path) {
  Close();
  OutputFile file = OpenOutputFile(path);
  if (file.fd < 0) return Refusal(path, file.error.c_str());
  buffer_.fd = file.fd;
  buffer_.failed = false;
  stream_.clear();
  return "";
}

bool TraceFile::Close() {
  if (buffer_.fd < 0) return true;
  stream_.flush();
  const bool ok = !buffer_.failed && ::close(buffer_.fd) == 0;
  buffer_.fd = -1;
  return ok;
}

bool TraceFile::Buffer::Drain() {
  const char* at = pbase();
  while (at < pptr()) {
    const ssize_t n = ::write(fd, at, static_cast<size_t>(pptr() - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = true;
      break;
    }
    at += n;
  }
  setp(data.data(), data.data() + data.size());
  return !failed;
}

int TraceFile::Buffer::overflow(int c) {
  if (fd < 0 || !Drain()) return traits_type::eof();
  if (c != traits_type::eof()) {
    *pptr() = static_cast<char>(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int TraceFile::Buffer::sync() { return fd >= 0 && Drain() ? 0 : -1; }

}  // namespace sim
