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

TEST(DescribeFailure, NamesPortDeviceAndReason) {
  const std::string busy = tolvik::serial::DescribeFailure(
      "COM1", tolvik::serial::Failed(tolvik::serial::OpenError::kBusy, "/dev/ttyS0"));
  EXPECT_EQ(busy, "COM1 (/dev/ttyS0) kan niet geopend worden: in gebruik door een ander proces");
  const std::string denied = tolvik::serial::DescribeFailure(
      "COM2", tolvik::serial::Failed(tolvik::serial::OpenError::kPermission, "/dev/ttyS1", EACCES));
  EXPECT_NE(denied.find("/dev/ttyS1"), std::string::npos);
  EXPECT_NE(denied.find("dialout"), std::string::npos);
  EXPECT_NE(denied.find("Permission denied"), std::string::npos);
  EXPECT_NE(tolvik::serial::DescribeFailure(
                "COM0", tolvik::serial::Failed(tolvik::serial::OpenError::kBadName, ""))
                .find("COM0: geen geldige poortnaam"),
            std::string::npos);
}

// Each system error as a person at the port reads it.
TEST(DescribeFailure, NamesEachSystemErrorByItsCause) {
  const struct {
    tolvik::serial::OpenError (*step)(int);
    int error;
    const char* says;
  } cases[] = {
      {tolvik::serial::ErrorOfOpen, ENOENT, "het apparaat bestaat niet"},
      {tolvik::serial::ErrorOfOpen, EACCES, "geen toegang"},
      {tolvik::serial::ErrorOfOpen, EBUSY, "in gebruik door een ander proces"},
      // What a /dev/ttyS node with no UART behind it answers.
      {tolvik::serial::ErrorOfOpen, EIO, "geen poort achter dit apparaat (Input/output error)"},
      {tolvik::serial::ErrorOfOpen, ENOMEM, "systeemfout"},
      {tolvik::serial::ErrorOfTerminalCheck, ENOTTY, "het is geen seriële poort"},
      {tolvik::serial::ErrorOfTerminalCheck, EIO,
       "geen poort achter dit apparaat (Input/output error)"},
      {tolvik::serial::ErrorOfTerminalCheck, ENXIO, "het apparaat bestaat niet"},
  };
  for (const auto& c : cases) {
    const std::string text = tolvik::serial::DescribeFailure(
        "COM4", tolvik::serial::Failed(c.step(c.error), "/dev/ttyS3", c.error));
    EXPECT_NE(text.find(std::string("COM4 (/dev/ttyS3) kan niet geopend worden: ") + c.says),
              std::string::npos)
        << text;
  }
}

TEST(DescribeLoss, NamesPortDeviceAndTheSystemsError) {
  EXPECT_EQ(tolvik::serial::DescribeLoss("COM1", "/dev/ttyS0", EIO),
            "COM1 (/dev/ttyS0) werkt niet meer: Input/output error");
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
  ASSERT_TRUE(first.ok()) << tolvik::serial::DescribeFailure(path_, first);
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
