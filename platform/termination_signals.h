// The signals whose default action ends the process and that are no crash: each is
// a request to quit, held during a save and acted on with the terminal given back.
#pragma once

#include <vector>

// SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM,
// SIGPROF, SIGPIPE, SIGIO, SIGPWR, SIGSTKFLT and the real-time signals. Not SIGXFSZ
// (ignored: a size limit is a failed write) nor the crash signals.
const std::vector<int>& TerminationSignals();

// Whether the handlers that take these signals only record them, to be acted on at
// the next wait for input (the terminal's do, from install to removal). A hold
// (TerminationSignalHold) then need not block them: they are taken in the order they
// came, and the first one decides how zelo ends.
void SetTerminationSignalsDeferred(bool deferred);
bool TerminationSignalsDeferred();
