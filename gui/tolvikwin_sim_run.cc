#include "gui/tolvikwin_sim_run.h"

#include <QApplication>
#include <QPushButton>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/board_source.h"
#include "cli/device_option.h"
#include "cli/run.h"
#include "cli/timing_options.h"
#include "i2cclass/i2cWIN32.h"
#include "textio/stop_signals.h"
#include "textio/text_out.h"
#include "tolvik/wire/monitor.h"
#include "wire/trace_file.h"

namespace gui {

namespace {

// The program's own messages; with no one to read standard error there is no one to tell.
void Say(const std::string& line) { textio::WriteStandardError("tolvikwin-sim: " + line + "\n"); }

// Qt ends the process inside QApplication's constructor when its platform cannot start, most
// often for want of a display, after messages meant for Qt's own developers and the advice to
// reinstall. While it starts, what it says is held back: a fatal message becomes one plain line
// and exit code 1, and the rest is let through once it is up.
struct HeldMessage {
  QtMsgType type;
  std::optional<std::string> file, function;
  int line;
  std::string category;
  QString text;
};

std::vector<HeldMessage>* held = nullptr;

std::optional<std::string> Copy(const char* text) {
  return text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

const char* Pointer(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

std::string NoDisplay(const std::vector<HeldMessage>& messages) {
  for (const HeldMessage& message : messages) {
    if (message.category == "qt.qpa.xcb" && message.text.startsWith("could not connect")) {
      const QByteArray display = qgetenv("DISPLAY");
      if (display.isEmpty()) return "DISPLAY is not set";
      return "cannot connect to display " + display.toStdString();
    }
  }
  for (const HeldMessage& message : messages) {
    const qsizetype open = message.text.indexOf('"');
    const qsizetype close = open < 0 ? -1 : message.text.indexOf('"', open + 1);
    if (message.category == "qt.qpa.plugin" && close > open + 1) {
      return "the Qt platform " + message.text.mid(open, close - open + 1).toStdString() +
             " cannot start";
    }
  }
  return "the Qt platform cannot start";
}

void HoldBack(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    Say("no display to open the windows on: " + NoDisplay(*held));
    std::_Exit(1);
  }
  held->push_back({type, Copy(context.file), Copy(context.function), context.line,
                   context.category == nullptr ? "" : context.category, text});
}

std::unique_ptr<QApplication> StartQt(int& argc, char** argv) {
  std::vector<HeldMessage> messages;
  held = &messages;
  const QtMessageHandler qt_own = qInstallMessageHandler(HoldBack);
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(qt_own);
  held = nullptr;
  for (const HeldMessage& message : messages) {
    const QMessageLogContext context(Pointer(message.file), message.line, Pointer(message.function),
                                     message.category.c_str());
    qt_own(message.type, context, message.text);
  }
  return application;
}

int Run(const TwinOptions& options, char* program, const std::function<void(Twin&)>& started) {
  // Qt gets none of our words; its own settings come from the environment.
  int qt_argc = 1;
  char* qt_argv[] = {program, nullptr};
  const std::unique_ptr<QApplication> application = StartQt(qt_argc, qt_argv);

  // The trace and the log are on disk whenever control goes back to the person, and finished
  // once, whatever ends the run. Output asked for and lost ends the run as soon as the press
  // that lost it returns: every event loop, a box's included, is told to end.
  std::optional<cli::BoardSource> source;
  std::optional<cli::Outputs> outputs;
  bool ended = false;
  const auto end = [&outputs, &ended](int code) {
    if (ended) return;
    ended = true;
    outputs->Finish(0);
    QCoreApplication::exit(code);
  };
  const auto flush = [&outputs, &end] {
    outputs->Flush();
    if (outputs->lost()) end(1);
  };
  Twin twin(options, {}, [&flush, &ended](std::string_view caption, std::string_view text) {
    flush();
    if (!ended) i2cWIN32::ShowMessageBox(caption, text);
  });
  // The board view follows every transaction, logged or not.
  source.emplace(twin.board, options.timing,
                 [&twin](const tolvik::wire::Transaction&) { twin.view.Refresh(); });
  outputs.emplace("tolvikwin-sim", *source);
  // Only now that the program can run is an existing trace emptied.
  if (const int code = outputs->Start(options.trace, options.log); code != 0) return code;
  // A lost log ends the run at once, the trace closed with the transaction that lost it; a
  // trace that cannot be written shows when it is written out, as control goes back to the
  // person.
  outputs->OnLoss([&end](cli::Outputs::Output lost) {
    if (lost == cli::Outputs::Output::kLog) end(1);
  });
  // Connected after the form's own handler, so it runs once the press is done.
  QObject::connect(twin.Form1.TestI2C, &QPushButton::clicked, flush);

  // Finished here, not after the loop: a press that a box held up goes on once the box is
  // gone, and what it does comes after the signal. A signal heard from inside a press's bus
  // work, while a transaction is on the wire, waits for that transaction to be whole, so that
  // the trace and the log end with it; the loop is served again at the press's next call, or
  // once the press is over.
  std::function<void()> obey_stop;
  std::optional<QSocketNotifier> stop;
  obey_stop = [&twin, &end, &obey_stop, &stop] {
    if (twin.clock.serving() &&
        twin.board.monitor().state() != tolvik::wire::Monitor::State::kFindStart) {
      QTimer::singleShot(0, &*stop, obey_stop);
      return;
    }
    end(128 + textio::StopSignal());
  };
  if (textio::StopNotice() >= 0) {
    stop.emplace(textio::StopNotice(), QSocketNotifier::Read);
    QObject::connect(&*stop, &QSocketNotifier::activated, [&stop, &obey_stop] {
      stop->setEnabled(false);
      obey_stop();
    });
  }

  twin.Show();
  flush();
  // The header that could not be written ends the run before any press: asked to end now, an
  // event loop that has not started yet would never hear of it.
  if (ended) return 1;
  if (started) started(twin);
  const int code = QApplication::exec();
  return cli::SaveChipFiles(twin.board, "tolvikwin-sim", outputs->Finish(code));
}

}  // namespace

int Main(int argc, char** argv, const std::function<void(Twin&)>& started) {
  TwinOptions options;
  // Everything is read before any window exists, so a wrong word never flashes one up.
  const auto read_command_line = [&]() -> std::optional<int> {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (const std::string error = ParseTwinOptions(args, options); !error.empty()) {
      Say(error + "\nTry 'tolvikwin-sim --help'.");
      return 2;
    }
    if (options.help) return cli::ShowHelp("tolvikwin-sim", TwinUsage());
    // Refused before anything shows; the file itself is left alone until the program can run.
    if (!options.trace.empty()) {
      if (const std::string error = wire::TraceFile::Check(options.trace); !error.empty()) {
        Say(error);
        return 2;
      }
    }
    return std::nullopt;
  };
  return cli::Run(read_command_line, [&] { return Run(options, argv[0], started); });
}

}  // namespace gui
