#include <fcntl.h>
#include <pty.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "serial/com_name.h"
#include "tolvik/serial/opener.h"
#include "tolvik/serial/tty_port.h"

namespace {

TEST(DevicePath, MapsComNamesAndKeepsDevicePaths) {
  const struct {
    const char* name;
    std::optional<std::string> path;
  } cases[] = {
      {"COM1", "/dev/ttyS0"},       {"com2", "/dev/ttyS1"}, {"CoM12", "/dev/ttyS11"},
      {"/dev/pts/3", "/dev/pts/3"}, {"COM0", std::nullopt}, {"com0", std::nullopt},
      {"COM01", std::nullopt},      {"COM", std::nullopt},  {"COM1x", std::nullopt},
      {"LPT1", std::nullopt},       {"", std::nullopt},     {"COM1234567890", std::nullopt},
      {"dev/ttyS0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tolvik::serial::DevicePath(c.name), c.path) << c.name;
}

// What the library says of a port that did not open, or stopped working: one line each, the
// port as given, its device, and the cause a person can act on.
TEST(OpenFailureText, NamesPortDeviceAndEachCause) {
  const struct {
    tolvik::serial::OpenResult result;
    const char* says;
  } cases[] = {
      {tolvik::serial::Failed(tolvik::serial::OpenError::kBadName, ""),
       "COM4: not a port name (COM1, COM2, ... or a device under /dev/)"},
      {tolvik::serial::Failed(tolvik::serial::ErrorOfOpen(ENOENT), "/dev/ttyS3", ENOENT),
       "COM4 (/dev/ttyS3) cannot be opened: no such device (No such file or directory)"},
      {tolvik::serial::Failed(tolvik::serial::ErrorOfOpen(EACCES), "/dev/ttyS3", EACCES),
       "COM4 (/dev/ttyS3) cannot be opened: permission denied; add the user to the group dialout "
       "(Permission denied)"},
      {tolvik::serial::Failed(tolvik::serial::OpenError::kBusy, "/dev/ttyS3"),
       "COM4 (/dev/ttyS3) cannot be opened: another process holds it"},
      {tolvik::serial::Failed(tolvik::serial::ErrorOfTerminalCheck(ENOTTY), "/dev/ttyS3", ENOTTY),
       "COM4 (/dev/ttyS3) cannot be opened: it is no serial port (Inappropriate ioctl for "
       "device)"},
      // What a /dev/ttyS node with no UART behind it answers.
      {tolvik::serial::Failed(tolvik::serial::ErrorOfOpen(EIO), "/dev/ttyS3", EIO),
       "COM4 (/dev/ttyS3) cannot be opened: no port answers behind this device (Input/output "
       "error)"},
      {tolvik::serial::Failed(tolvik::serial::ErrorOfOpen(ENOMEM), "/dev/ttyS3", ENOMEM),
       "COM4 (/dev/ttyS3) cannot be opened: system error (Cannot allocate memory)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tolvik::serial::OpenFailureText("COM4", c.result), c.says);
  }
  EXPECT_EQ(tolvik::serial::LossText("COM1", "/dev/ttyS0", EIO),
            "COM1 (/dev/ttyS0) stopped working: Input/output error");
}

// A descriptor that is no terminal makes every line call fail, as a port that went away does.
TEST(TtyPort, KeepsTheFirstFailureOfALineCall) {
  const int fd = ::memfd_create("no-port", 0);
  ASSERT_GE(fd, 0);
  tolvik::serial::TtyPort port(fd);
  EXPECT_EQ(port.failure(), 0);
  port.SetBreak(true);
  EXPECT_EQ(port.failure(), ENOTTY);
  EXPECT_EQ(port.ModemStatus(), std::nullopt);
  EXPECT_EQ(port.failure(), ENOTTY);
}

// A pseudo-terminal stands in for a serial device: the open path is the same.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[64];
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    path_ = name;
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

TEST_F(PtyTest, OpensExclusively) {
  tolvik::serial::OpenResult first = tolvik::serial::OpenTty(path_);
  ASSERT_TRUE(first.ok()) << tolvik::serial::OpenFailureText(path_, first);
  EXPECT_EQ(first.device, path_);
  tolvik::serial::OpenResult second = tolvik::serial::OpenTty(path_);
  EXPECT_EQ(second.error, tolvik::serial::OpenError::kBusy);
  EXPECT_EQ(second.port->ModemStatus(), std::nullopt) << "a failed open holds the null port";
  first.port.reset();  // closing releases it
  EXPECT_TRUE(tolvik::serial::OpenTty(path_).ok());
}

TEST(OpenTty, ReportsWhyItFailed) {
  EXPECT_EQ(tolvik::serial::OpenTty("COM0").error, tolvik::serial::OpenError::kBadName);
  const tolvik::serial::OpenResult missing = tolvik::serial::OpenTty("/dev/tolvik-no-such-device");
  EXPECT_EQ(missing.error, tolvik::serial::OpenError::kMissing);
  EXPECT_EQ(missing.system_error, ENOENT);
  const tolvik::serial::OpenResult not_tty = tolvik::serial::OpenTty("/dev/null");
  EXPECT_EQ(not_tty.error, tolvik::serial::OpenError::kNotTerminal);
  EXPECT_EQ(not_tty.device, "/dev/null");
}

}  // namespace
