// The window program's bus: one object with its own port, a port search over COM1 to COM4 or
// the names the program gives, message boxes for a person at the screen, and a status text
// instead of console lines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "demo/session.h"
#include "demo/texts.h"
#include "tolvik/serial/opener.h"
#include "tolvik/serial/port.h"
#include "tolvik/serial/tty_port.h"

namespace i2cWIN32 {

// The only texts Status ever points at: the shared ones, the very same arrays, and its own.
inline constexpr auto& kCtsAan = demo::kCtsAan;
inline constexpr auto& kDsrAan = demo::kDsrAan;
inline constexpr auto& kRlsAan = demo::kRlsAan;
inline constexpr auto& kDcdAan = demo::kDcdAan;
inline constexpr auto& kIcAntwoordtNiet = demo::kIcAntwoordtNiet;
inline constexpr char kGeenVrijeCompoort[] = "Geen vrije compoort gevonden..";

inline constexpr char kFoutmelding[] = "foutmelding";
inline constexpr char kKlaar[] = "KLAAR VOOR I2C communicatie:";

// Shows a caption and a text with an exclamation icon and one OK button, and returns only when
// the person has closed it.
using MessageBox = std::function<void(std::string_view caption, std::string_view text)>;

// A modal Qt box with no owner window; needs a QApplication.
void ShowMessageBox(std::string_view caption, std::string_view text);

// The ports a search tries, in order.
using PortSearch = std::vector<std::string>;
// COM1 to COM4, the search when the program names no ports.
PortSearch ComSearch();

class TI2C {
 public:
  explicit TI2C(tolvik::serial::Opener opener = tolvik::serial::OpenTty,
                MessageBox box = ShowMessageBox, PortSearch search = ComSearch());
  TI2C(const TI2C&) = delete;
  TI2C& operator=(const TI2C&) = delete;

  bool LineControl(uint8_t code);
  // An empty name or exactly "COM0" searches: tries each port of the search in order and
  // stops at the first that opens. Any other name is tried alone. The box that says a port
  // opened names it as it was given.
  void OpenPort(std::string_view name);
  void I2CStart();
  void I2CStop();
  static void Pause(int32_t count);
  void WriteByte(uint8_t value);
  // Leaves "IC antwoordt niet." when any byte of the transaction went unanswered.
  void WriteDevice(uint8_t address, uint8_t control, uint8_t data);
  // When the open port has stopped working, says so in a box ("foutmelding", with the port,
  // its device and the system's error), lets the port go so that the next OpenPort searches
  // again, and returns false. True while the port works, or when none is open.
  bool CheckPort();

  bool Connected = false;
  // One of the texts above, or nullptr for none; never a copy.
  const char* Status = nullptr;

 private:
  tolvik::bus::Master Bus() { return session_.master(); }

  demo::Session session_;
  MessageBox box_;
  PortSearch search_;

 public:
  // Always holds a port: without an open one a NullPort, so every sequence runs and changes
  // nothing. A port put in it takes the place of the one held, which is let go.
  demo::HeldPort& PortHandle = session_.port();
};

}  // namespace i2cWIN32
