#include "console/run.h"

#include <unistd.h>

#include "console/demonstration.h"
#include "console/enter_wait.h"
#include "textio/stop_signals.h"
#include "textio/text_out.h"

namespace console {

int RunDemonstration(const tolvik::serial::Opener& opener, std::string_view program,
                     std::string_view port, cli::Outputs& outputs) {
  int code = 0;
  try {
    StartUp(opener, program, port);
    EnterWait wait(STDIN_FILENO);
    Demonstration([&outputs, &wait] {
      textio::Out().Flush();
      outputs.Flush();
      wait();
    });
    textio::Out().Flush();
    code = PortWorked() ? 0 : 1;
  } catch (const textio::IoFailure& failure) {
    // A run the console cuts short still leaves its waveform up to that point: the caller
    // closes the trace, as for any other end.
    textio::Report(failure);
    code = 1;
  } catch (const textio::Stopped&) {
    // The caller ends by the signal, once the trace and the log are finished. A stop between
    // two transactions comes before the wait that would have shown the rows printed so far.
    try {
      textio::Out().Flush();
    } catch (const textio::IoFailure& failure) {
      textio::Report(failure);
      code = 1;
    } catch (const textio::Stopped&) {
      // A reader so slow that the flush blocked: the signal already said to stop.
    }
  } catch (const cli::OutputLost&) {
    code = 1;
  }
  return code;
}

}  // namespace console
