#include "cli/stop_signals.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

namespace quorvel::cli {
namespace {

volatile std::sig_atomic_t received = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction saved[3];
struct sigaction savedPipe;

void OnStop(int signal) {
  if (received != 0) return;
  received = signal;
  // Only async-signal-safe calls here.
  static const char kNote[] = "\nquorvel-cli: stopping after the files in hand are done...\n";
  ssize_t ignored = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
  (void)ignored;
}

}  // namespace

StopSignals::StopSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  // Restarted calls: a signal must not turn a file read or write into a
  // failure of that file.
  action.sa_flags = SA_RESTART;
  for (int k = 0; k < 3; ++k) sigaction(kStopSignals[k], &action, &saved[k]);
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &savedPipe);
}

StopSignals::~StopSignals() {
  for (int k = 0; k < 3; ++k) sigaction(kStopSignals[k], &saved[k], nullptr);
  sigaction(SIGPIPE, &savedPipe, nullptr);
}

int StopSignals::Received() { return received; }

}  // namespace quorvel::cli
