#include "demo/session.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "tolvik/bus/lines.h"
#include "tolvik/bus/master.h"
#include "tolvik/serial/opener.h"
#include "tolvik/serial/port.h"

namespace {

using tolvik::bus::Master;

// A port that writes each call, and its closing, on a log that outlives it, named after the
// name it was opened by. Its status word has SDA low, where the null port's reads high.
class LoggingPort final : public tolvik::serial::Port {
 public:
  LoggingPort(std::string name, std::vector<std::string>& log)
      : name_(std::move(name)), log_(log) {}
  ~LoggingPort() override { log_.push_back(name_ + " closed"); }
  void SetBreak(bool on) override { log_.push_back(name_ + (on ? " B1" : " B0")); }
  void SetDtr(bool on) override { log_.push_back(name_ + (on ? " D1" : " D0")); }
  std::optional<uint8_t> ModemStatus() override {
    log_.push_back(name_ + " M");
    return 0x00;
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

// Masters taken from sessions and kept across everything the sessions do: each drives the port
// its session holds at that moment, and nothing once the session has let go of it or is gone.
// Under AddressSanitizer a master that reached a port let go of stops the test.
TEST(Session, AMasterKeptDrivesWhatItsSessionHoldsNowAndNeverAPortLetGo) {
  std::vector<std::string> log;
  const tolvik::serial::Opener opener = [&log](std::string_view name) {
    if (name == "missing") {
      return tolvik::serial::Failed(tolvik::serial::OpenError::kMissing, "/dev/missing", ENOENT);
    }
    return tolvik::serial::Opened(std::make_unique<LoggingPort>(std::string(name), log),
                                  "/dev/" + std::string(name));
  };
  std::optional<demo::Session> first(std::in_place, opener);
  std::optional<demo::Session> second(std::in_place, opener);
  std::optional<Master> from_first(first->master());  // before anything opened
  std::optional<Master> from_second;

  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> logged;  // by the step itself
    // What the masters kept from the first and the second session drive afterwards: the name
    // of the port, or "" for the null port.
    const char* first_drives;
    const char* second_drives;
  };
  const Step steps[] = {
      {"nothing open yet", [] {}, {}, "", ""},
      {"first opens a", [&] { first->Open("a"); }, {}, "a", ""},
      {"first opens b", [&] { first->Open("b"); }, {"a closed"}, "b", ""},
      {"first releases", [&] { first->Release(); }, {"b closed"}, "", ""},
      {"first opens c", [&] { first->Open("c"); }, {}, "c", ""},
      {"first fails to open", [&] { first->Open("missing"); }, {"c closed"}, "", ""},
      {"first opens d", [&] { first->Open("d"); }, {}, "d", ""},
      {"a port put in its place",
       [&] { first->port() = std::make_unique<LoggingPort>("e", log); },
       {"d closed"},
       "e",
       ""},
      {"second opens f, and a master is taken from it",
       [&] {
         second->Open("f");
         from_second.emplace(second->master());
       },
       {},
       "e",
       "f"},
      {"first moved into second", [&] { *second = std::move(*first); }, {"f closed"}, "", "e"},
      {"the session moved from opens again", [&] { first->Open("g"); }, {}, "g", "e"},
      {"a session moved from its port",
       [&] { demo::Session moved(std::move(*first)); },
       {"g closed"},
       "",
       "e"},
      {"first destroyed", [&] { first.reset(); }, {}, "", "e"},
      {"second destroyed", [&] { second.reset(); }, {"e closed"}, "", ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    log.clear();
    step.act();
    EXPECT_EQ(log, step.logged);
    for (auto [master, drives] :
         {std::pair{&from_first, step.first_drives}, std::pair{&from_second, step.second_drives}}) {
      if (!master->has_value()) continue;
      log.clear();
      const bool sda_high = (*master)->LineControl(tolvik::bus::kSenseSda);
      (*master)->LineControl(tolvik::bus::kIdle);
      const std::string port = drives;
      std::vector<std::string> expected;
      if (!port.empty()) expected = {port + " M", port + " B1", port + " D1"};
      EXPECT_EQ(log, expected);
      EXPECT_EQ(sda_high, port.empty()) << "the null port reads a released bus";
    }
  }
  from_first.reset();
  from_second.reset();
  EXPECT_EQ(log, std::vector<std::string>{}) << "nothing left to close";
}

// The session's own view of its port follows the same order of calls.
TEST(Session, SaysWhetherItIsOpenAndWhyNotAcrossOpenReleaseAndMoves) {
  const tolvik::serial::Opener opener = [](std::string_view name) {
    if (name == "missing") {
      return tolvik::serial::Failed(tolvik::serial::OpenError::kMissing, "/dev/missing", ENOENT);
    }
    return tolvik::serial::Opened(std::make_unique<tolvik::serial::NullPort>(), "/dev/x");
  };
  demo::Session session(opener);
  EXPECT_FALSE(session.is_open());
  EXPECT_FALSE(session.Open("missing"));
  EXPECT_EQ(session.Failure(),
            "missing (/dev/missing) kan niet geopend worden: het apparaat bestaat niet (No such "
            "file or directory)");
  EXPECT_TRUE(session.Open("COM1"));
  EXPECT_EQ(session.Failure(), "");
  EXPECT_TRUE(session.is_open());
  demo::Session moved(std::move(session));
  EXPECT_TRUE(moved.is_open());
  EXPECT_FALSE(session.is_open()) << "moved from";
  EXPECT_NE(dynamic_cast<tolvik::serial::NullPort*>(session.port().get()), nullptr);
  EXPECT_TRUE(session.Open("COM2")) << "a session moved from keeps its opener";
  moved.Release();
  EXPECT_FALSE(moved.is_open());
  EXPECT_EQ(moved.Loss(), "");
}

}  // namespace
