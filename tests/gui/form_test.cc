// The form on the simulated board, driven as a person drives it: presses, Alt+T, the boxes of
// OpenPort read and closed, the form closed.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "demo/transactions.h"
#include "gtest/gtest.h"
#include "gui/i2cwin.h"
#include "gui/tolvikwin_sim.h"
#include "tolvik/bus/master.h"

// Failures show the text, not its bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace {

using gui::Twin;
using gui::TwinOptions;
using Names = std::vector<std::string>;

const Names kSearch = {"COM1", "COM2", "COM3", "COM4"};

// Reads every box of OpenPort as it comes up, lets the test act while the first is open, then
// presses its OK button, as the person would.
class BoxReader : public QObject {
 public:
  struct Seen {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    bool has_owner;
    Qt::WindowModality modality;
  };
  using WhileOpen = std::function<void(QMessageBox&)>;

  explicit BoxReader(WhileOpen while_open = {}) : while_open_(std::move(while_open)) {
    QApplication::instance()->installEventFilter(this);
  }

  std::vector<Seen> seen;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box != nullptr && event->type() == QEvent::Show) {
      // Read it once it is up and its own loop runs; a timer of its own each time, since Qt
      // never runs a timer again inside its own handler.
      QTimer::singleShot(0, box, [this, box] { Read(*box); });
    }
    return false;
  }

 private:
  void Read(QMessageBox& box) {
    seen.push_back({box.windowTitle(), box.text(), box.icon(), box.standardButtons(),
                    box.parentWidget() != nullptr, box.windowModality()});
    // Only around the first box, so that a fault that opens boxes within boxes still ends.
    if (while_open_ && seen.size() == 1) while_open_(box);
    box.button(QMessageBox::Ok)->click();
  }

  WhileOpen while_open_;
};

std::unique_ptr<Twin> MakeTwin(std::vector<std::string_view> args) {
  TwinOptions options;
  const std::string error = gui::ParseTwinOptions(args, options);
  EXPECT_EQ(error, "");
  return std::make_unique<Twin>(options);
}

class FormTest : public ::testing::Test {
 protected:
  // The pattern starts at 0 with the program; each case is a new start.
  void SetUp() override { i2cwin::OutputPattern = 0; }
};

TEST_F(FormTest, PressesWriteAllOnesThenAllZerosToTheExpander) {
  const struct {
    const char* what;
    std::vector<std::string_view> args;
    bool reaches_board;
    bool answered;
  } cases[] = {
      {"board on COM1", {}, true, true},
      {"board on COM3", {"--port", "COM3"}, true, true},
      {"expander off the bus", {"--absent", "expander"}, true, false},
      {"no port at all", {"--port", "none"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    i2cwin::OutputPattern = 0;
    auto twin = MakeTwin(c.args);
    BoxReader boxes;
    const uint8_t expected[] = {0xFF, 0x00, 0xFF, 0x00};
    for (size_t press = 0; press < std::size(expected); ++press) {
      twin->Form1.TestI2C->click();
      EXPECT_EQ(i2cwin::OutputPattern, expected[press]) << "press " << press + 1;
      const auto& wire = twin->board.monitor().transactions();
      if (!c.reaches_board) {
        EXPECT_TRUE(wire.empty());
        continue;
      }
      ASSERT_EQ(wire.size(), press + 1);
      EXPECT_EQ(wire.back().bytes, (std::vector<uint8_t>{0x40, expected[press]}));
      EXPECT_EQ(wire.back().acked, (std::vector<bool>{c.answered, c.answered}));
      EXPECT_TRUE(wire.back().stopped);
      if (c.answered) {
        EXPECT_EQ(twin->board.expander().pins(), expected[press]);
        for (int pin = 0; pin < 8; ++pin) {
          EXPECT_EQ(twin->view.lamp(pin).on(), ((expected[press] >> pin) & 1) != 0) << pin;
        }
      }
    }
    EXPECT_TRUE(twin->board.monitor().violations().empty());
    // The program's writes warrant no warning; with nobody at 0x20 each press clocks its data
    // byte after an unanswered address, which the monitor warns of, once a press.
    const size_t warnings = c.reaches_board && !c.answered ? std::size(expected) : 0;
    EXPECT_EQ(twin->board.monitor().warnings().size(), warnings);
  }
}

// With output-enable off the converter's output is high-impedance: the view says "uit", not a
// voltage, whatever the DAC holds.
TEST_F(FormTest, TheBoardViewShowsTheAnalogOutputOffRatherThanZeroVolts) {
  const struct {
    std::vector<std::string_view> args;
    const char* suffix;
  } boards[] = {{{}, ""}, {{"--absent", "converter"}, " (niet op de bus)"}};
  for (const auto& b : boards) {
    SCOPED_TRACE(b.suffix);
    auto twin = MakeTwin(b.args);
    const QString off = QStringLiteral("analoge uitgang: uit") + QString::fromUtf8(b.suffix);
    EXPECT_EQ(twin->view.OutputText(), off) << "power-up: output-enable off";
    tolvik::bus::Master master(twin->board.adapter());
    const struct {
      uint8_t control;
      uint8_t data;
      const char* shown;
    } writes[] = {
        {0x40, 0x7F, "1.99 V"},  // 127 x 4 / 255 = 1.992
        {0x00, 0x7F, "uit"},
        {0x44, 0x00, "0.00 V"},  // on, and at code 0: a real 0 V
        {0x04, 0x00, "uit"},
    };
    for (const auto& w : writes) {
      demo::WriteDevice(master, 0x48, w.control, w.data);
      // An absent converter takes nothing: its output stays off.
      const QString shown = twin->board.options().converter_present
                                ? QStringLiteral("analoge uitgang: ") + QString::fromUtf8(w.shown)
                                : off;
      EXPECT_EQ(twin->view.OutputText(), shown) << int{w.control};
    }
  }
}

TEST_F(FormTest, TheBoardViewShowsEachChipPlacedAsItsKindShowsItself) {
  auto twin = MakeTwin({"--device", "expander@0x21", "--device", "24c02@0x50", "--device",
                        "lm75@0x49", "--temperature", "-12.5"});
  EXPECT_EQ(twin->view.ChipsText(),
            QString::fromUtf8("expander op 0x21\n24c02 op 0x50: adresteller 0x00\n"
                              "lm75 op 0x49: temperatuur -12,5 °C"));
  tolvik::bus::Master master(twin->board.adapter());
  // A byte at word 0x10: the counter goes on to 0x11, and the write cycle begins.
  master.I2CStart();
  for (const uint8_t byte : {0xA0, 0x10, 0xAB}) ASSERT_TRUE(master.WriteByte(byte));
  master.I2CStop();
  EXPECT_EQ(twin->view.ChipsText(),
            QString::fromUtf8("expander op 0x21\n24c02 op 0x50: adresteller 0x11, bezig met "
                              "schrijven\nlm75 op 0x49: temperatuur -12,5 °C"));
}

TEST_F(FormTest, AHeldLowPinStaysDarkWhileTheOthersFollowThePattern) {
  auto twin = MakeTwin({"--pin", "3=0"});
  BoxReader boxes;
  twin->Form1.TestI2C->click();
  for (int pin = 0; pin < 8; ++pin) EXPECT_EQ(twin->view.lamp(pin).on(), pin != 3) << pin;
  EXPECT_EQ(twin->view.PinsText(), "pinnen 0xF7, latch 0xFF");
  EXPECT_EQ(twin->view.LastText(), "laatste: S 0x20 W A | FF A | P");
}

TEST_F(FormTest, AFreePortIsAnnouncedOnceWithItsName) {
  const struct {
    std::vector<std::string_view> args;
    const char* name;
    Names tried;
  } cases[] = {
      {{}, "COM1", {"COM1"}},
      {{"--port", "COM2", "--busy", "COM1"}, "COM2", {"COM1", "COM2"}},
      {{"--port", "COM4"}, "COM4", kSearch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto twin = MakeTwin(c.args);
    BoxReader boxes;
    for (int press = 0; press < 3; ++press) twin->Form1.TestI2C->click();
    ASSERT_EQ(boxes.seen.size(), 1u);
    const BoxReader::Seen& box = boxes.seen[0];
    EXPECT_EQ(box.caption, "KLAAR VOOR I2C communicatie:");
    EXPECT_EQ(box.text, c.name);
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_FALSE(box.has_owner);
    EXPECT_EQ(box.modality, Qt::ApplicationModal);
    EXPECT_EQ(twin->ports.tried(), c.tried);
    EXPECT_TRUE(i2cwin::I2CBus->Connected);
  }
}

TEST_F(FormTest, TheSearchItIsGivenIsTheOneItsBusObjectTries) {
  const struct {
    Names search;
    Names tried;
    const char* caption;
    const char* text;
  } cases[] = {
      {{"/dev/ttyUSB1", "/dev/ttyUSB0", "COM1"},
       {"/dev/ttyUSB1", "/dev/ttyUSB0"},
       "KLAAR VOOR I2C communicatie:",
       "/dev/ttyUSB0"},
      {{"COM2", "COM3"}, {"COM2", "COM3"}, "foutmelding", "Geen vrije compoort gevonden.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Names tried;
    BoxReader boxes;
    // Only /dev/ttyUSB0 and COM1 open; the search decides which of them is found.
    i2cwin::TForm1 form(
        [&](std::string_view name) {
          tried.emplace_back(name);
          if (name != "/dev/ttyUSB0" && name != "COM1") {
            return tolvik::serial::Failed(tolvik::serial::OpenError::kMissing, std::string(name),
                                          ENOENT);
          }
          return tolvik::serial::Opened(std::make_unique<tolvik::serial::NullPort>(),
                                        std::string(name));
        },
        i2cWIN32::ShowMessageBox, c.search);
    form.TestI2C->click();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].caption, c.caption);
    EXPECT_EQ(boxes.seen[0].text, c.text);
    EXPECT_EQ(tried, c.tried);
    form.close();
  }
}

TEST_F(FormTest, WithoutAFreePortEveryPressComplainsAndSearchesAgain) {
  const std::vector<std::string_view> setups[] = {
      {"--port", "none"}, {"--port", "COM5"}, {"--busy", "COM1"}};
  for (const auto& args : setups) {
    SCOPED_TRACE(std::string(args[0]) + " " + std::string(args[1]));
    auto twin = MakeTwin(args);
    BoxReader boxes;
    Names tried;
    for (int press = 1; press <= 3; ++press) {
      twin->Form1.TestI2C->click();
      ASSERT_EQ(boxes.seen.size(), static_cast<size_t>(press));
      EXPECT_EQ(boxes.seen.back().caption, "foutmelding");
      EXPECT_EQ(boxes.seen.back().text, "Geen vrije compoort gevonden..");
      EXPECT_EQ(boxes.seen.back().icon, QMessageBox::Warning);
      tried.insert(tried.end(), kSearch.begin(), kSearch.end());
      EXPECT_EQ(twin->ports.tried(), tried);
      EXPECT_FALSE(i2cwin::I2CBus->Connected);
    }
  }
}

// A port that goes dead between presses, as a USB converter pulled out does: every line call
// fails from then on.
class DyingPort final : public tolvik::serial::Port {
 public:
  explicit DyingPort(int& failure, int& calls) : failure_(failure), calls_(calls) {}
  void SetBreak(bool) override { ++calls_; }
  void SetDtr(bool) override { ++calls_; }
  std::optional<uint8_t> ModemStatus() override {
    ++calls_;
    return std::nullopt;
  }
  int failure() const override { return failure_; }

 private:
  int& failure_;
  int& calls_;
};

TEST_F(FormTest, APressAfterThePortDiedSaysSoAndTheNextSearchesAgain) {
  int failure = 0;
  int calls = 0;
  Names tried;
  BoxReader boxes;
  i2cwin::TForm1 form([&](std::string_view name) {
    tried.emplace_back(name);
    return tolvik::serial::Opened(std::make_unique<DyingPort>(failure, calls), "/dev/ttyUSB0");
  });
  form.TestI2C->click();
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].caption, "KLAAR VOOR I2C communicatie:");
  EXPECT_EQ(i2cwin::OutputPattern, 0xFF);

  failure = EIO;
  const int calls_before = calls;
  form.TestI2C->click();
  ASSERT_EQ(boxes.seen.size(), 2u);
  EXPECT_EQ(boxes.seen[1].caption, "foutmelding");
  EXPECT_EQ(boxes.seen[1].text, "COM1 (/dev/ttyUSB0) werkt niet meer: Input/output error");
  EXPECT_EQ(calls, calls_before) << "nothing is sent on a dead port";
  EXPECT_EQ(i2cwin::OutputPattern, 0xFF) << "the pattern stays where it was";
  EXPECT_FALSE(i2cwin::I2CBus->Connected);
  EXPECT_EQ(tried, Names{"COM1"});

  failure = 0;
  form.TestI2C->click();
  ASSERT_EQ(boxes.seen.size(), 3u);
  EXPECT_EQ(boxes.seen[2].caption, "KLAAR VOOR I2C communicatie:");
  EXPECT_EQ(tried, (Names{"COM1", "COM1"}));
  EXPECT_EQ(i2cwin::OutputPattern, 0x00);
  form.close();
}

// The shortcut presses the button the way a click on it does, a moment later, button down.
void PressAltT(i2cwin::TForm1& form) {
  QTest::keyClick(&form, Qt::Key_T, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.TestI2C->isDown(); }));
}

// Keys go to the active window, which the form is again once its box has gone.
bool Activate(QWidget& window) {
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

TEST_F(FormTest, AltTPressesTheButton) {
  auto twin = MakeTwin({});
  twin->Show();
  BoxReader boxes;
  const auto& wire = twin->board.monitor().transactions();
  ASSERT_TRUE(Activate(twin->Form1));
  PressAltT(twin->Form1);
  ASSERT_EQ(wire.size(), 1u);
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, "COM1");
  ASSERT_TRUE(Activate(twin->Form1));
  PressAltT(twin->Form1);
  EXPECT_EQ(boxes.seen.size(), 1u);
  ASSERT_EQ(wire.size(), 2u);
  EXPECT_EQ(wire[0].bytes, (std::vector<uint8_t>{0x40, 0xFF}));
  EXPECT_EQ(wire[1].bytes, (std::vector<uint8_t>{0x40, 0x00}));
}

TEST_F(FormTest, APressWhileTheBoxIsOpenStartsNothing) {
  const struct {
    std::vector<std::string_view> args;
    Names tried;
    size_t writes;
  } cases[] = {
      {{}, {"COM1"}, 1},
      {{"--port", "none"}, kSearch, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tried.size());
    i2cwin::OutputPattern = 0;
    auto twin = MakeTwin(c.args);
    twin->Show();
    ASSERT_TRUE(Activate(twin->Form1));
    BoxReader boxes([&](QMessageBox&) {
      const size_t tried = twin->ports.tried().size();
      // A click made by the program itself passes any modal box; the form must hold it off.
      twin->Form1.TestI2C->click();
      // The person's Alt+T, which the box keeps from the form.
      PressAltT(twin->Form1);
      EXPECT_EQ(twin->ports.tried().size(), tried);
    });
    twin->Form1.TestI2C->click();
    EXPECT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(twin->ports.tried(), c.tried);
    EXPECT_EQ(i2cwin::OutputPattern, 0xFF);
    EXPECT_EQ(twin->board.monitor().transactions().size(), c.writes);
  }
}

TEST_F(FormTest, AClosingAskedForWhileTheBoxIsOpenWaitsForThePress) {
  auto twin = MakeTwin({});
  twin->Show();
  BoxReader boxes([&](QMessageBox&) {
    twin->Form1.close();
    EXPECT_TRUE(twin->Form1.isVisible());
    EXPECT_NE(i2cwin::I2CBus, nullptr);
  });
  twin->Form1.TestI2C->click();
  EXPECT_FALSE(twin->Form1.isVisible());
  EXPECT_EQ(i2cwin::I2CBus, nullptr);
  EXPECT_FALSE(twin->ports.held());
  ASSERT_EQ(twin->board.monitor().transactions().size(), 1u);
}

TEST_F(FormTest, ClosingTheFormDestroysTheBusAndEndsTheProgram) {
  auto twin = MakeTwin({});
  twin->Show();
  {
    BoxReader boxes;
    twin->Form1.TestI2C->click();
  }
  ASSERT_TRUE(twin->ports.held());
  ASSERT_TRUE(twin->view.isVisible());
  QTimer::singleShot(0, &twin->Form1, [&] { twin->Form1.close(); });
  // Should the form's close not end the loop, this does, with a code the check below rejects.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QApplication::exit(3); });
  watchdog.start(30000);
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_EQ(i2cwin::I2CBus, nullptr);
  EXPECT_FALSE(twin->ports.held());
}

TEST_F(FormTest, IsLaidOutAsDrawn) {
  auto twin = MakeTwin({});
  i2cwin::TForm1& form = twin->Form1;
  EXPECT_EQ(form.windowTitle(), "Testen I2C Class");
  EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(176, 343));
  twin->Show();
  EXPECT_EQ(form.frameGeometry().size(), QSize(374, 146));
  EXPECT_EQ(form.TestI2C->geometry(), QRect(24, 24, 75, 25));
  EXPECT_EQ(form.TestI2C->text(), "&test");
  EXPECT_EQ(form.Memo1->geometry(), QRect(152, 16, 185, 89));
  EXPECT_EQ(form.Memo1->toPlainText(), "Memo1");
  EXPECT_EQ(form.font().pointSize(), 8);
  EXPECT_EQ(form.TestI2C->nextInFocusChain(), form.Memo1);
  EXPECT_EQ(form.focusWidget(), form.TestI2C) << "tab order 0 has the focus first";
  EXPECT_TRUE(form.Memo1->tabChangesFocus()) << "Tab leaves the memo for the button";
}

}  // namespace
