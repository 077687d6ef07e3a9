#include "platform/termination_signals.h"

#include <csignal>

namespace {

volatile sig_atomic_t deferred = 0;

}  // namespace

const std::vector<int>& TerminationSignals() {
  // SIGPIPE too: nothing zelo writes while it runs goes to a pipe, so one can only
  // come from kill, and it must not leave the terminal raw.
  static const std::vector<int> signals = [] {
    std::vector<int> list = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                             SIGXCPU, SIGVTALRM, SIGPROF, SIGPIPE, SIGIO,   SIGPWR,  SIGSTKFLT};
    // Not constants in glibc: the threads library keeps the first few for itself.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) list.push_back(sig);
    return list;
  }();
  return signals;
}

void SetTerminationSignalsDeferred(bool on) { deferred = on ? 1 : 0; }
bool TerminationSignalsDeferred() { return deferred != 0; }
