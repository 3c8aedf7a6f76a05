/*
 * Checks the texts the demo shows when a port cannot be opened or stops working. Each text names
 * the port as it was given and the device path behind it, then a reason chosen from the open
 * error, followed by the system's own errno text where one is passed. One table covers both the
 * open step and the terminal check, which share some causes but not all; EIO, for example, gives
 * the same text from either step.
 */
#include "demo/texts.h"

#include <cerrno>
#include <string>

#include "gtest/gtest.h"
#include "tolvik/serial/opener.h"
#include "tolvik/serial/tty_port.h"

namespace {

// No errno is passed here, so the text ends at the reason, with no system message in parentheses.
TEST(DescribeFailure, NamesPortDeviceAndReason) {
  const std::string busy = demo::DescribeFailure(
      "COM1", tolvik::serial::Failed(tolvik::serial::OpenError::kBusy, "/dev/ttyS0"));
  EXPECT_EQ(busy, "COM1 (/dev/ttyS0) kan niet geopend worden: in gebruik door een ander proces");
  const std::string denied = demo::DescribeFailure(
      "COM2", tolvik::serial::Failed(tolvik::serial::OpenError::kPermission, "/dev/ttyS1", EACCES));
  EXPECT_NE(denied.find("/dev/ttyS1"), std::string::npos);
  // A permission failure also names the dialout group, besides the device and the system's text.
  EXPECT_NE(denied.find("dialout"), std::string::npos);
  EXPECT_NE(denied.find("Permission denied"), std::string::npos);
  // A bad name has no device path, so the port name is followed directly by the reason.
  EXPECT_NE(
      demo::DescribeFailure("COM0", tolvik::serial::Failed(tolvik::serial::OpenError::kBadName, ""))
          .find("COM0: geen geldige poortnaam"),
      std::string::npos);
}

// Each system error as a person at the port reads it.
TEST(DescribeFailure, NamesEachSystemErrorByItsCause) {
  const struct {
    // The classifying function of the step that failed, which turns the errno into an OpenError
    // before DescribeFailure sees it.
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
    // Only the start of the text is fixed per case; the system's text may follow it, so find is
    // used rather than equality.
    const std::string text = demo::DescribeFailure(
        "COM4", tolvik::serial::Failed(c.step(c.error), "/dev/ttyS3", c.error));
    EXPECT_NE(text.find(std::string("COM4 (/dev/ttyS3) kan niet geopend worden: ") + c.says),
              std::string::npos)
        << text;
  }
}

// A loss text ends with the system's text for the errno alone, with no cause chosen for it.
TEST(DescribeLoss, NamesPortDeviceAndTheSystemsError) {
  EXPECT_EQ(demo::DescribeLoss("COM1", "/dev/ttyS0", EIO),
            "COM1 (/dev/ttyS0) werkt niet meer: Input/output error");
}

}  // namespace
