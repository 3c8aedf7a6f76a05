// Where the programs may write a file of their own, and where never, whatever the name given.
#include "wire/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "tests/support/subprocess.h"

namespace {

using console_test::TempDir;

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(OutputFile, RefusesEveryNameThatIsOrLeadsToASerialDeviceThereOrNot) {
  TempDir dir("output");
  const std::string link = dir / "tty2.vcd";
  const std::string chain = dir / "chain.vcd";
  ASSERT_EQ(::symlink("/dev/ttyUSB7", link.c_str()), 0);
  ASSERT_EQ(::symlink("tty2.vcd", chain.c_str()), 0);
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", "a serial device name"},
      {"/dev/ttyACM0", "a serial device name"},
      {"/dev/ttyS0", "a serial device name"},
      {"/dev/ttyS57", "a serial device name"},
      {"/dev/serial/by-id/usb-converter-if00-port0", "a serial device name"},
      {"/dev/../dev/ttyUSB3", "a serial device name"},
      {link, "a serial device name"},
      {chain, "a serial device name"},
      {"/dev/shm/run.vcd", "under /dev, which holds devices"},
      {"/dev/run.vcd", "under /dev, which holds devices"},
      {"/proc/self/status", "on a kernel file system, whose files are settings"},
      {dir / "run.vcd", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string checked = wire::CheckOutputPath(c.path);
    EXPECT_EQ(checked, c.why);
    // Opened only where the check refuses it, or for the plain file of the test's own: a rule
    // that let a name through must not make the test write under /dev, links included.
    if (checked.empty() && c.path != dir / "run.vcd") continue;
    const wire::OutputFile file = wire::OpenOutputFile(c.path);
    EXPECT_EQ(file.error, c.why);
    if (file.fd >= 0) ::close(file.fd);
  }
  EXPECT_FALSE(Exists("/dev/ttyUSB7"));
  EXPECT_FALSE(Exists("/dev/shm/run.vcd"));
  EXPECT_FALSE(Exists("/dev/run.vcd"));
}

// Standard output (or error) on the file itself, or on the name of the stream: what the program
// writes there would be mixed into what it writes to the file.
TEST(OutputFile, RefusesTheFileThatStandardOutputOrErrorAlreadyIs) {
  TempDir dir("output");
  const std::string out = dir / "out.txt";
  const int file = ::open(out.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  struct Case {
    int stream;
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {STDOUT_FILENO, out, "the file standard output already is"},
      {STDOUT_FILENO, "/dev/stdout", "the file standard output already is"},
      {STDOUT_FILENO, "/proc/self/fd/1", "the file standard output already is"},
      {STDERR_FILENO, out, "the file standard error already is"},
      {STDERR_FILENO, "/dev/stderr", "the file standard error already is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const int saved = ::dup(c.stream);
    ASSERT_GE(saved, 0);
    ::fflush(nullptr);
    ASSERT_GE(::dup2(file, c.stream), 0);
    const std::string checked = wire::CheckOutputPath(c.path);
    const wire::OutputFile opened = wire::OpenOutputFile(c.path);
    ::dup2(saved, c.stream);
    ::close(saved);
    EXPECT_EQ(checked, c.why);
    EXPECT_EQ(opened.error, c.why);
    EXPECT_LT(opened.fd, 0);
  }
  ::close(file);
}

}  // namespace
