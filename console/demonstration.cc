/*
 * Drives the console demonstration through the i2cdriver1 driver. StartUp opens the port and must
 * come first, since it sets the program name, resets the loss note and initializes the driver.
 * Demonstration then runs the digital and analog stages, printing rows to standard output with a
 * wait between stages. A port that fails is reported on standard error, at most once per StartUp,
 * through the file's shared loss_said flag.
 */
#include "console/demonstration.h"

#include <string>

#include "console/formats.h"
#include "driver/i2cdriver1.h"
#include "textio/text_out.h"

namespace console {

using i2cdriver1::ExpanderAddress;

double OutputVoltage = 0;

void SetOutputBit(uint8_t bit) {
  // This reads one byte of the current levels and writes it back with only the given bit changed.
  const uint8_t v = i2cdriver1::ReadDevice(ExpanderAddress, 1);
  i2cdriver1::WriteDevice(ExpanderAddress, 0, i2cdriver1::SetBit(v, bit));
}

void ClearOutputBit(uint8_t bit) {
  const uint8_t v = i2cdriver1::ReadDevice(ExpanderAddress, 1);
  i2cdriver1::WriteDevice(ExpanderAddress, 0, i2cdriver1::ClearBit(v, bit));
}

void RunningLight() {
  // All four bits are set first. Then bit 0 is held low for the long pause, and the 0 steps across
  // bits 1 to 3 with short pauses.
  for (uint8_t bit = 0; bit <= 3; ++bit) SetOutputBit(bit);
  ClearOutputBit(0);
  i2cdriver1::Pause(10000);
  SetOutputBit(0);
  for (uint8_t bit = 1; bit <= 3; ++bit) {
    ClearOutputBit(bit);
    i2cdriver1::Pause(100);
    SetOutputBit(bit);
  }
}

namespace {

std::string program_name = "tolvik";
bool loss_said = false;

// Standard error is a courtesy here: standard output carries the run, unchanged.
void SayOnStandardError(std::string_view text) {
  textio::WriteStandardError(program_name + ": " + std::string(text) + "\n");
}

void SayPortLoss() {
  // Once a loss has been said, later checks say nothing more until the next StartUp.
  if (loss_said) return;
  if (const std::string loss = i2cdriver1::PortLoss(); !loss.empty()) {
    loss_said = true;
    SayOnStandardError(loss);
  }
}

}  // namespace

void StartUp(const tolvik::serial::Opener& opener, std::string_view program,
             std::string_view port) {
  program_name = program;
  // Reset so that a later StartUp can report a loss again.
  loss_said = false;
  i2cdriver1::Initialize(opener, port);
  // A failed open is only said, and the run still goes on.
  if (!i2cdriver1::OpenFailure.empty()) SayOnStandardError(i2cdriver1::OpenFailure);
}

bool PortWorked() { return i2cdriver1::OpenFailure.empty() && i2cdriver1::PortLoss().empty(); }

namespace {

void Print(std::string_view line) { textio::Out().Line(line); }

void DigitalStages(const Wait& wait) {
  RunningLight();
  ClearOutputBit(0);
  wait();

  Print("in-uitgangen lezen en opslaan");
  constexpr int kSamples = 20;
  // A single read takes all 20 samples into ReadBuffer, which is indexed from 1 to 20.
  i2cdriver1::ReadDevice(ExpanderAddress, kSamples);
  for (int k = 1; k <= kSamples; ++k) Print(SampleRow(k, i2cdriver1::ReadBuffer[k]));
  wait();
}

void AnalogStages(const Wait& wait) {
  OutputVoltage = 2.0;
  Print(OutputVoltageLine(OutputVoltage));
  i2cdriver1::WriteAnalog(OutputVoltage);
  wait();

  Print("lezen analoge spanningen van keuze channel");
  for (uint8_t channel = 0; channel <= 3; ++channel) {
    const double v = i2cdriver1::ReadAnalog(channel);
    Print(ChannelRow(channel, v));
  }
  wait();

  Print("lezen analoge spanningen, alle vier kanalen automatisch");
  // One call fills AnalogValues for all four channels, unlike the one-channel reads above.
  i2cdriver1::ReadAllAnalog();
  for (int channel = 0; channel <= 3; ++channel) {
    Print(ChannelRow(channel, i2cdriver1::AnalogValues[static_cast<size_t>(channel)]));
  }
  wait();

  for (int i = 0; i < 10; ++i) {
    const double v = i2cdriver1::ReadAnalog(0);
    Print(ChannelRow(0, v));
  }
  wait();

  Print("voorbeeld function LeesEnSchrijf(channel,stuurspanning)");
  for (int i = 0; i < 10; ++i) {
    const double v = i2cdriver1::LeesEnSchrijf(0, 3.0);
    Print(LeesEnSchrijfRow(0, v));
  }
  wait();
}

}  // namespace

void Demonstration(const Wait& wait) {
  // Said before a wait, so that a person at the terminal learns it while the run still waits.
  const Wait paced = [&wait] {
    SayPortLoss();
    wait();
  };
  DigitalStages(paced);
  AnalogStages(paced);
  // This catches a loss that appears after the last wait's check.
  SayPortLoss();
}

}  // namespace console
