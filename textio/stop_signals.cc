#include "textio/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace textio {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t noted = 0;
int notice[2] = {-1, -1};

void Note(int signal) {
  if (noted == 0) noted = signal;
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  // A full pipe already holds a notice; nothing is lost.
  if (::write(notice[1], &byte, 1) < 0) {
  }
  errno = saved;
}

}  // namespace

void CatchStopSignals() {
  if (notice[0] < 0 && ::pipe2(notice, O_CLOEXEC | O_NONBLOCK) != 0) {
    notice[0] = notice[1] = -1;
    return;
  }
  struct sigaction action {};
  action.sa_handler = Note;
  sigemptyset(&action.sa_mask);
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = 0;  // no SA_RESTART: a blocked call must come back
  for (const int signal : kStopSignals) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

int StopSignal() { return noted; }

void StopIfSignalled() {
  if (noted != 0) throw Stopped{noted};
}

int StopNotice() { return notice[0]; }

void EndBySignal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  // Only a signal whose default is not to end the process gets here.
  std::_Exit(128 + signal);
}

}  // namespace textio
