// tolvik-timing: the bus timing of a real-time trace, held against the minimums the bus's
// parts are rated for.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/words.h"
#include "phases/phases.h"
#include "textio/text_out.h"
#include "tolvik/serial/bus_timing.h"

namespace {

// A trace read from a descriptor, keeping the system's reason when a read fails: a file
// stream would end there as at the end of the file, and the reason would be lost (a
// directory, for one, opens and then cannot be read).
class TraceInput : public std::streambuf {
 public:
  explicit TraceInput(int fd) : fd_(fd) {}
  int error() const { return error_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    while (error_ == 0) {
      const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n > 0) {
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        return traits_type::to_int_type(*gptr());
      }
      if (n == 0) break;
      if (errno != EINTR) error_ = errno;
    }
    return traits_type::eof();
  }

 private:
  int fd_;
  int error_ = 0;
  std::array<char, 65536> buffer_{};
};

// Closes the trace's descriptor when the run ends, whichever way.
class OpenedFile {
 public:
  explicit OpenedFile(int fd) : fd_(fd) {}
  ~OpenedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

 private:
  int fd_;
};

constexpr int kExitHeld = 0;
constexpr int kExitTooShort = 1;
constexpr int kExitOutputFailed = 1;  // as every program of ours ends when its output is lost
constexpr int kExitUnreadable = 2;

// The program's options, on its own command line and on the look for a second file.
void AddOptions(CLI::App& app, std::string& file, int& khz) {
  app.add_option("FILE", file, "the trace; - or nothing for standard input")->type_name("");
  app.add_option("--khz", khz,
                 "hold the trace against what the programs' --khz N\n"
                 "keeps (1 to 400) instead of standard mode's own minimums")
      ->type_name("N")
      ->check([](const std::string& value) -> std::string {
        const bool digits = !value.empty() && value.size() <= 3 &&
                            value.find_first_not_of("0123456789") == std::string::npos;
        if (digits && std::stoi(value) >= 1 && std::stoi(value) <= tolvik::serial::kFastModeKhz)
          return "";
        return "expected 1 to 400, got " + cli::Quoted(value);
      });
}

// The word after the trace, when the command line has one and is otherwise as the program
// takes it: refused in words of its own, where the refusal of every program would say that it
// takes options only. Read apart, so that the help shows one file.
std::optional<std::string> SecondFile(int argc, const char* const* argv) {
  CLI::App look{"", "tolvik-timing"};
  std::string file;
  int khz = 0;
  std::vector<std::string> more;
  AddOptions(look, file, khz);
  look.add_option("MORE", more);
  look.allow_extras();
  try {
    look.parse(argc, argv);
  } catch (const CLI::Error&) {
    return std::nullopt;  // --help, or a refusal that is the command line's own to say
  }
  if (more.empty()) return std::nullopt;
  // Of a second file and a word it does not know, the first on the line is the one refused.
  if (const std::vector<std::string> left = look.remaining(); !left.empty()) {
    for (int i = 1; i < argc; ++i) {
      if (argv[i] == more.front()) break;
      if (argv[i] == left.front()) return std::nullopt;
    }
  }
  return more.front();
}

int Refuse(const std::string& text) {
  textio::WriteStandardError("tolvik-timing: " + text + "\n");
  return kExitUnreadable;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  CLI::App app{
      "Reads a trace in real time (a value change dump with signals SCL and SDA, as the twins\n"
      "write with --trace-time real) and reports, for each phase of the bus, the shortest it\n"
      "found against the least the bus's parts are rated for: SCL high and low, START hold\n"
      "and set-up, STOP set-up, the bus free between a STOP and a START, data set-up, and\n"
      "the clock's period.\n"
      "Exit code 0 when every phase holds its minimum, 1 when one is too short or the report\n"
      "cannot be written, 2 when the trace cannot be read.",
      "tolvik-timing"};
  cli::AddVersion(app);
  std::string file = "-";
  int khz = 0;
  AddOptions(app, file, khz);
  if (const std::optional<std::string> second = SecondFile(argc, argv)) {
    return cli::Refuse("tolvik-timing", "unexpected argument " + cli::Quoted(*second) +
                                            "; tolvik-timing takes one trace file");
  }
  if (const std::optional<int> code = cli::Parse(app, argc, argv)) return *code;
  const bool from_input = file == "-";
  const std::string name = from_input ? "standard input" : file;

  const int fd = from_input ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Refuse(name + " cannot be read: " + std::strerror(errno));
  const OpenedFile opened(from_input ? -1 : fd);
  TraceInput input(fd);
  std::istream in(&input);
  wire::BusTrace trace;
  const std::string error = wire::ReadVcd(in, trace);
  // A failed read ends the trace early: the failure is what is wrong, not where it ended.
  if (input.error() != 0) return Refuse(name + " cannot be read: " + std::strerror(input.error()));
  if (!error.empty()) return Refuse(name + ": " + error);

  const tolvik::serial::BusTiming minimums =
      khz == 0 ? tolvik::serial::kStandardMode : *tolvik::serial::TimingForKhz(khz);
  const phases::Report report = phases::Check(phases::FindPhases(trace), minimums);
  std::string text =
      (khz == 0 ? std::string("standard mode's minimums")
                : "the minimums for a clock of at most " + std::to_string(khz) + " kHz") +
      ", times in ns\n" + phases::Format(report);
  text += report.AllHold() ? "every phase holds its minimum\n" : "some phases are too short\n";
  if (const int write_error = textio::WriteStandardOutput(text); write_error != 0) {
    textio::WriteStandardError(std::string("tolvik-timing: writing standard output failed: ") +
                               std::strerror(write_error) + "\n");
    return kExitOutputFailed;
  }
  return report.AllHold() ? kExitHeld : kExitTooShort;
}
