// The trace file as the twins use it: on disk whenever they ask, and a failed write kept with
// its reason, or thrown out of the writer by the failure handler.
#include "wire/trace_file.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "tests/support/subprocess.h"

namespace {

using console_test::ReadFile;
using console_test::TempDir;

// For a child of its own: no file may grow past limit bytes, and the write that would go past
// it fails with EFBIG instead of ending the process.
void LimitFileSize(rlim_t limit) {
  const rlimit both{limit, limit};
  if (::setrlimit(RLIMIT_FSIZE, &both) != 0) std::_Exit(2);
  std::signal(SIGXFSZ, SIG_IGN);
}

long SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

TEST(TraceFile, FlushPutsEverySoFarOnDisk) {
  TempDir dir("trace");
  wire::TraceFile trace;
  ASSERT_EQ(trace.Open(dir / "t.vcd"), "");
  trace.stream() << "#0\n1!\n";
  EXPECT_EQ(ReadFile(dir / "t.vcd"), "") << "buffered until asked";
  EXPECT_TRUE(trace.Flush());
  EXPECT_EQ(ReadFile(dir / "t.vcd"), "#0\n1!\n");
  trace.stream() << "#1\n";
  EXPECT_TRUE(trace.Close());
  EXPECT_EQ(ReadFile(dir / "t.vcd"), "#0\n1!\n#1\n");
  EXPECT_EQ(trace.error(), 0);
}

TEST(TraceFileDeathTest, AFailedWriteIsKeptWithItsReasonAndWhatFollowsDropped) {
  TempDir dir("trace");
  const std::string path = dir / "t.vcd";
  EXPECT_EXIT(
      {
        LimitFileSize(1000);
        wire::TraceFile trace;
        if (!trace.Open(path).empty()) std::_Exit(3);
        for (int i = 0; i < 2000; ++i) trace.stream() << '#' << i << '\n';
        const bool flushed = trace.Flush();
        trace.stream() << "more\n";
        const bool good = trace.stream().good();
        const bool closed = trace.Close();
        std::fprintf(stderr, "flushed %d, %s, stream %s, closed %d, %ld bytes\n", flushed,
                     std::strerror(trace.error()), good ? "good" : "bad", closed, SizeOf(path));
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "flushed 0, File too large, stream good, closed 0, 1000 bytes");
}

TEST(TraceFileDeathTest, AFailureHandlerThrowsOutOfTheWriterAtTheFirstFailedWrite) {
  TempDir dir("trace");
  const std::string path = dir / "t.vcd";
  EXPECT_EXIT(
      {
        LimitFileSize(1000);
        wire::TraceFile trace;
        if (!trace.Open(path).empty()) std::_Exit(3);
        trace.OnFailure([](int error) { throw error; });
        long lines = 0;
        try {
          // The buffer of 64 KiB fills in the middle of line 21 846, and its write fails.
          for (; lines < 1000000; ++lines) trace.stream() << "0!\n";
        } catch (int error) {
          const bool closed = trace.Close();
          std::fprintf(stderr, "thrown after %ld lines: %s, closed %d, %ld bytes\n", lines,
                       std::strerror(error), closed, SizeOf(path));
          std::_Exit(0);
        }
        std::_Exit(4);
      },
      testing::ExitedWithCode(0), "thrown after 21845 lines: File too large, closed 0, 1000 bytes");
}

}  // namespace
