#include "console/run.h"

#include <unistd.h>

#include "console/demonstration.h"
#include "console/enter_wait.h"
#include "textio/stop_signals.h"
#include "textio/text_out.h"
#include "twin/run.h"

namespace console {

RunEnd RunDemonstration(const tolvik::serial::Opener& opener, std::string_view program,
                        std::string_view port, twin::TraceFile& trace) {
  RunEnd end;
  try {
    StartUp(opener, program, port);
    EnterWait wait(STDIN_FILENO);
    Demonstration([&trace, &wait] {
      textio::Out().Flush();
      trace.Flush();
      wait();
    });
    textio::Out().Flush();
    end.code = PortWorked() ? 0 : 1;
  } catch (const textio::IoFailure& failure) {
    // A run the console cuts short still leaves its waveform up to that point: the caller
    // closes the trace, as for any other end.
    textio::Report(failure);
    end.code = 1;
  } catch (const textio::Stopped&) {
    // The caller ends by the signal, once the trace and the log are finished. A stop between
    // two transactions comes before the wait that would have shown the rows printed so far.
    try {
      textio::Out().Flush();
    } catch (const textio::IoFailure& failure) {
      textio::Report(failure);
      end.code = 1;
    } catch (const textio::Stopped&) {
      // A reader so slow that the flush blocked: the signal already said to stop.
    }
  } catch (const OutputLost& lost) {
    textio::WriteStandardError(std::string(program) + ": " + lost.message + "\n");
    end.code = 1;
    end.log_lost = lost.log;
    end.trace_said = !lost.log;
  }
  return end;
}

int CloseTrace(twin::TraceFile& trace, const std::string& path, std::string_view program,
               const RunEnd& end, int code) {
  if (trace.is_open() && !trace.Close() && !end.trace_said) {
    textio::WriteStandardError(std::string(program) + ": " +
                               twin::TraceWriteFailure(path, trace.error()) + "\n");
    return 1;
  }
  return code;
}

}  // namespace console
