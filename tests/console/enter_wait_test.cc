#include "console/enter_wait.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "tests/support/subprocess.h"
#include "textio/stop_signals.h"
#include "textio/text_out.h"

namespace {

class Pipe {
 public:
  Pipe() {
    if (::pipe(ends_) != 0) ADD_FAILURE() << "pipe";
  }
  ~Pipe() {
    CloseWriter();
    ::close(ends_[0]);
  }
  int reader() const { return ends_[0]; }
  void Write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(ends_[1], text.data() + done, text.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
  }
  void CloseWriter() {
    if (ends_[1] >= 0) ::close(ends_[1]);
    ends_[1] = -1;
  }

 private:
  int ends_[2] = {-1, -1};
};

// How many waits the input satisfies before one runs into its end.
int LinesIn(console::EnterWait& wait) {
  int lines = 0;
  for (;;) {
    wait();
    if (wait.at_end()) return lines;
    ++lines;
  }
}

TEST(EnterWait, CountsLinesEndedByCrLfOrTheirPair) {
  const struct {
    std::string input;
    int lines;
  } cases[] = {
      {"", 0},
      {"\n", 1},
      {"\r", 1},
      {"\r\n", 1},
      {"\n\r", 2},
      {"\r\r", 2},
      {"\n\n", 2},
      {"\r\n\r\n\r\n", 3},
      {"typed ahead\r\nand more\r\nand the last\n", 3},
      {"no end to this line", 0},
      {"ja\n\n", 2},
      // The CR ends one block read and its LF starts the next.
      {std::string(511, 'x') + "\r\n\n", 2},
      {std::string(512, 'x') + "\r\n\n", 2},
      // A wait reads at most 4096 bytes of a line, its end included: a terminal hands out no
      // longer line, and input with no line end at all must not keep one wait reading.
      {std::string(4095, 'x') + "\n", 1},
      {std::string(4095, 'x') + "\r\n", 1},
      {std::string(4096, 'x') + "\n", 2},
      {std::string(4097, 'x'), 1},
      {std::string(8192, 'x'), 2},
      {std::string(8192, 'x') + "\r\n\n", 4},
  };
  for (const auto& c : cases) {
    Pipe pipe;
    pipe.Write(c.input);
    pipe.CloseWriter();
    console::EnterWait wait(pipe.reader());
    EXPECT_EQ(LinesIn(wait), c.lines) << '"' << c.input.substr(0, 40) << '"';
  }
}

TEST(EnterWait, TakesTheLfOfACrThatCameInAnEarlierRead) {
  Pipe pipe;
  console::EnterWait wait(pipe.reader());
  pipe.Write("\r");
  wait();
  ASSERT_FALSE(wait.at_end());
  pipe.Write("\n\n");
  pipe.CloseWriter();
  wait();  // the LF of the pair, then the next line
  EXPECT_FALSE(wait.at_end());
  wait();
  EXPECT_TRUE(wait.at_end());
}

TEST(EnterWait, ALineLongerThanAnyBufferEndsAWaitEvery4096Bytes) {
  Pipe pipe;
  console::EnterWait wait(pipe.reader());
  std::thread writer([&pipe] {
    const std::string chunk(1 << 16, 'y');
    for (int i = 0; i < 256; ++i) pipe.Write(chunk);  // 16 MiB without an end of line
    pipe.Write("\n\n");
    pipe.CloseWriter();
  });
  // 4096 waits of 4096 bytes each, then the two empty lines.
  EXPECT_EQ(LinesIn(wait), 4096 + 2);
  writer.join();
}

// Input that never ends a line and never ends (</dev/zero) still lets every wait return.
TEST(EnterWaitDeathTest, InputWithoutLineEndsLetsEveryWaitReturn) {
  EXPECT_EXIT(
      {
        // A wait that reads for ever ends the test rather than hangs it.
        ::alarm(30);
        const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
        if (zero < 0) std::_Exit(3);
        console::EnterWait wait(zero);
        for (int i = 0; i < 7; ++i) wait();
        std::_Exit(wait.at_end() ? 4 : 0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(EnterWait, AfterTheEndEveryWaitReturnsAndReadsNothingMore) {
  console_test::TempPath file("wait");
  const int fd = ::open(file.path().c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  console::EnterWait wait(fd);
  wait();
  ASSERT_TRUE(wait.at_end());
  // More input after the end, as a terminal can give after Ctrl+D: it is not for us.
  ASSERT_EQ(::pwrite(fd, "\n\n", 2, 0), 2);
  for (int i = 0; i < 6; ++i) wait();
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
  ::close(fd);
}

TEST(EnterWait, WaitsOnANonBlockingDescriptorInsteadOfFailing) {
  Pipe pipe;
  ASSERT_EQ(::fcntl(pipe.reader(), F_SETFL, O_NONBLOCK), 0);
  console::EnterWait wait(pipe.reader());
  std::thread writer([&pipe] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pipe.Write("\n");
    pipe.CloseWriter();
  });
  EXPECT_EQ(LinesIn(wait), 1);
  writer.join();
}

TEST(EnterWait, ShowsWhatCameBeforeItFirst) {
  console_test::TempPath file("shown");
  const int fd = ::open(file.path().c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  textio::TextOut out(fd);
  textio::SetOut(&out);
  out.Line("wat de wacht toont");
  Pipe pipe;
  pipe.Write("\n");
  console::EnterWait wait(pipe.reader());
  wait();
  EXPECT_EQ(console_test::ReadFile(file.path()), "wat de wacht toont\r\n");
  textio::SetOut(nullptr);
  ::close(fd);
}

// The failure travels up to main, which reports it and ends with exit code 1, as this child does.
void WaitAsMainWould(int fd) {
  try {
    console::EnterWait wait(fd);
    wait();
  } catch (const textio::IoFailure& failure) {
    textio::Report(failure);
    std::_Exit(1);
  }
  std::_Exit(0);
}

TEST(EnterWaitDeathTest, AFailedReadEndsTheProgramWithItsReport) {
  const int directory = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  EXPECT_EXIT(WaitAsMainWould(directory), testing::ExitedWithCode(1),
              "lezen van standaardinvoer: Is a directory");
  const int write_only = ::open("/dev/null", O_WRONLY);
  EXPECT_EXIT(WaitAsMainWould(write_only), testing::ExitedWithCode(1),
              "lezen van standaardinvoer: Bad file descriptor");
  ::close(directory);
  ::close(write_only);
}

// A stop signal noted before a wait ends it with Stopped, even with a line there to be read,
// and a wait with nothing to read does not block on past it.
TEST(EnterWaitDeathTest, AStopSignalEndsTheWaitWithStopped) {
  const struct {
    const char* what;
    const char* input;
  } cases[] = {{"a line there", "\n"}, {"nothing to read", ""}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          // Should the wait block after all, the test ends rather than hangs.
          ::alarm(60);
          textio::CatchStopSignals();
          Pipe pipe;
          pipe.Write(c.input);
          console::EnterWait wait(pipe.reader());
          ::raise(SIGTERM);
          try {
            wait();
          } catch (const textio::Stopped& stopped) {
            std::_Exit(stopped.signal == SIGTERM ? 0 : 3);
          }
          std::_Exit(4);
        },
        testing::ExitedWithCode(0), "")
        << c.what;
  }
}

}  // namespace
