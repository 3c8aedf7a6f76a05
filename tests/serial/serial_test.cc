#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "serial/com_name.h"
#include "serial/opener.h"
#include "serial/tty_port.h"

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
  for (const auto& c : cases) EXPECT_EQ(serial::DevicePath(c.name), c.path) << c.name;
}

TEST(DescribeFailure, NamesPortDeviceAndReason) {
  const std::string busy =
      serial::DescribeFailure("COM1", serial::Failed(serial::OpenError::kBusy, "/dev/ttyS0"));
  EXPECT_EQ(busy, "COM1 (/dev/ttyS0) kan niet geopend worden: in gebruik door een ander proces");
  const std::string denied = serial::DescribeFailure(
      "COM2", serial::Failed(serial::OpenError::kPermission, "/dev/ttyS1", EACCES));
  EXPECT_NE(denied.find("/dev/ttyS1"), std::string::npos);
  EXPECT_NE(denied.find("dialout"), std::string::npos);
  EXPECT_NE(denied.find("Permission denied"), std::string::npos);
  EXPECT_NE(serial::DescribeFailure("COM0", serial::Failed(serial::OpenError::kBadName, ""))
                .find("COM0: geen geldige poortnaam"),
            std::string::npos);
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
  serial::OpenResult first = serial::OpenTty(path_);
  ASSERT_TRUE(first.ok()) << serial::DescribeFailure(path_, first);
  EXPECT_EQ(first.device, path_);
  serial::OpenResult second = serial::OpenTty(path_);
  EXPECT_EQ(second.error, serial::OpenError::kBusy);
  EXPECT_EQ(second.port->ModemStatus(), std::nullopt) << "a failed open holds the null port";
  first.port.reset();  // closing releases it
  EXPECT_TRUE(serial::OpenTty(path_).ok());
}

TEST(OpenTty, ReportsWhyItFailed) {
  EXPECT_EQ(serial::OpenTty("COM0").error, serial::OpenError::kBadName);
  const serial::OpenResult missing = serial::OpenTty("/dev/tolvik-no-such-device");
  EXPECT_EQ(missing.error, serial::OpenError::kMissing);
  EXPECT_EQ(missing.system_error, ENOENT);
  const serial::OpenResult not_tty = serial::OpenTty("/dev/null");
  EXPECT_EQ(not_tty.error, serial::OpenError::kNotTerminal);
  EXPECT_EQ(not_tty.device, "/dev/null");
}

}  // namespace
