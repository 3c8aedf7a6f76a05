// The twins on every converter the board models: where the converter carries the bus at all,
// the demonstration, a scan, an EEPROM written and read back, and a transfer come out as on
// the board as it comes; where it cannot, the programs say so in their documented words.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/subprocess.h"
#include "tolvik/sim/serial_converter.h"

namespace {

using console_test::Outcome;
using console_test::Run;
using console_test::Streams;
using console_test::TempDir;
using tolvik::sim::BreakHandling;
using tolvik::sim::SerialConverterKind;

Outcome Demonstration(const std::vector<std::string>& converter) {
  return Run(TOLVIK_SIM, converter, [] {
    Streams streams;
    streams.input = "";
    return streams;
  }());
}

Outcome Tool(std::vector<std::string> words, const std::vector<std::string>& converter) {
  words.insert(words.begin(), converter.begin(), converter.end());
  return Run(TOLVIK_I2C_SIM, words);
}

// Carries the bus: break works and CTS follows SDA, however late.
bool Carries(const SerialConverterKind& kind) {
  return kind.brk == BreakHandling::kWorks && !kind.cts_always_on;
}

struct Runs {
  Outcome demonstration;
  Outcome detect;
  Outcome written;
  Outcome read_back;
  Outcome transfer;
};

Runs RunAll(const std::vector<std::string>& converter, const TempDir& dir) {
  const std::string eeprom = "--device=24c02@0x50=" + dir / "eeprom.bin";
  std::vector<std::string> with_eeprom = converter;
  with_eeprom.insert(with_eeprom.end(), {eeprom, "--device=converter@0x48"});
  return Runs{
      Demonstration(converter),
      Tool({"detect", "-y", "COM1"}, converter),
      Tool({"set", "-y", "COM1", "0x50", "0x21", "0xa5"}, with_eeprom),
      Tool({"get", "-y", "COM1", "0x50", "0x21"}, with_eeprom),
      Tool({"transfer", "-y", "COM1", "w1@0x48", "0x44", "r5"}, converter),
  };
}

TEST(ConverterRuns, EachConverterThatCarriesTheBusGivesWhatTheBoardAsItComesGives) {
  TempDir plain_dir("plain");
  const Runs plain = RunAll({}, plain_dir);
  ASSERT_EQ(plain.demonstration.exit_code, 0);
  ASSERT_EQ(plain.read_back.out, "0xa5\n");
  for (const SerialConverterKind& kind : tolvik::sim::SerialConverterKinds()) {
    if (!Carries(kind)) continue;
    SCOPED_TRACE(kind.name);
    TempDir dir("converter");
    const Runs runs = RunAll({"--converter", kind.name}, dir);
    EXPECT_EQ(runs.demonstration.exit_code, 0) << runs.demonstration.err;
    EXPECT_EQ(runs.demonstration.out, plain.demonstration.out) << "byte for byte";
    EXPECT_EQ(runs.detect.out, plain.detect.out) << "the board's chips, nothing more";
    EXPECT_EQ(runs.written.exit_code, 0) << runs.written.err;
    EXPECT_EQ(runs.read_back.out, "0xa5\n") << runs.read_back.err;
    EXPECT_EQ(runs.transfer.out, plain.transfer.out) << runs.transfer.err;
    EXPECT_EQ(runs.transfer.exit_code, 0);
  }
}

TEST(ConverterRuns, AConverterThatCannotCarryTheBusIsSaidSo) {
  // Break ignored: the adapter's test passes, and no address answers.
  const std::vector<std::string> no_break = {"--converter", "no-break"};
  const Outcome detect = Tool({"detect", "-y", "COM1"}, no_break);
  EXPECT_EQ(detect.exit_code, 0);
  EXPECT_EQ(detect.out.find("20 "), std::string::npos) << detect.out;
  const Outcome check = Tool({"check", "-y"}, no_break);
  EXPECT_NE(check.out.find("Addresses: none of 0x08 to 0x77 answers. A converter that ignores "
                           "break looks exactly like this"),
            std::string::npos)
      << check.out;
  EXPECT_NE(Demonstration(no_break).out.find("IC antwoordt niet."), std::string::npos);

  // A CDC ACM port reports CTS on whatever SDA does.
  const std::vector<std::string> acm = {"--converter", "acm"};
  const Outcome on_acm = Tool({"detect", "-y", "COM1"}, acm);
  EXPECT_EQ(on_acm.exit_code, 1);
  EXPECT_NE(on_acm.err.find("CTS stays on for 102.4 ms while DTR pulls SDA low"),
            std::string::npos)
      << on_acm.err;
  EXPECT_NE(on_acm.err.find("ttyACM"), std::string::npos);

  // Break refused: the port fails at its first break call.
  const std::vector<std::string> refused = {"--converter", "refuses-break"};
  const Outcome on_refused = Tool({"detect", "-y", "COM1"}, refused);
  EXPECT_EQ(on_refused.exit_code, 1);
  EXPECT_NE(on_refused.err.find("stopped working: Inappropriate ioctl for device"),
            std::string::npos)
      << on_refused.err;
  const Outcome demonstration = Demonstration(refused);
  EXPECT_EQ(demonstration.exit_code, 1);
  EXPECT_NE(demonstration.err.find("werkt niet meer"), std::string::npos) << demonstration.err;
}

TEST(ConverterRuns, APersonsOwnFiguresMakeALateStatusThatTheBusWaitsFor) {
  TempDir plain_dir("plain");
  const Runs plain = RunAll({}, plain_dir);
  TempDir dir("own");
  const Runs own = RunAll({"--call-us", "200", "--status-us", "3000"}, dir);
  EXPECT_EQ(own.demonstration.out, plain.demonstration.out);
  EXPECT_EQ(own.detect.out, plain.detect.out);
  EXPECT_EQ(own.read_back.out, "0xa5\n");
  const Outcome check = Tool({"check", "-y"}, {"--status-us", "3000"});
  EXPECT_NE(check.out.find("Status: follows the lines 3."), std::string::npos) << check.out;
}

// The runs docs/converters.md shows, each "$ build/bin/PROGRAM WORDS" line of its blocks run and
// what it prints held to the lines the page has under it.
TEST(ConverterRuns, ThePageOnConvertersShowsWhatTheTwinsPrint) {
  std::istringstream page(console_test::ReadFile(DOCS_DIR "/converters.md"));
  int shown = 0;
  std::string line;
  std::getline(page, line);
  while (page) {
    if (!line.starts_with("$ build/bin/")) {
      std::getline(page, line);
      continue;
    }
    std::istringstream words(line.substr(std::string("$ build/bin/").size()));
    std::string program;
    words >> program;
    std::vector<std::string> args;
    for (std::string word; words >> word;) args.push_back(word);
    std::string expected;
    while (std::getline(page, line) && !line.starts_with("$ ") && !line.starts_with("```")) {
      expected += line + "\n";
    }
    SCOPED_TRACE(program);
    const std::string path = program == "tolvik-sim" ? TOLVIK_SIM : TOLVIK_I2C_SIM;
    ASSERT_TRUE(program == "tolvik-sim" || program == "tolvik-i2c-sim") << program;
    EXPECT_EQ(console_test::Run(path, args).out, expected);
    ++shown;
  }
  EXPECT_GE(shown, 2) << "the page's runs were found";
}

}  // namespace
