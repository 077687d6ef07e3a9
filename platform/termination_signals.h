// The signals whose default action ends the process and that are no crash: each is
// a request to quit, held during a save and acted on with the terminal given back.
#pragma once

#include <vector>

// SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM,
// SIGPROF, SIGPIPE, SIGIO, SIGPWR, SIGSTKFLT and the real-time signals. Not SIGXFSZ
// (ignored: a size limit is a failed write) nor the crash signals.
const std::vector<int>& TerminationSignals();
