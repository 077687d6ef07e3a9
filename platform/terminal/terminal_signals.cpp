#include "platform/terminal/terminal_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/quit_hook.h"
#include "platform/termination_signals.h"

namespace {

constexpr size_t kCursorRestoreSize = 16;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGSYS, SIGTRAP};
constexpr int kOtherSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

// Everything the handlers touch: fixed at install time or sig_atomic_t.
struct SignalState {
  int ttyFd = -1;
  int pipeRead = -1, pipeWrite = -1;
  termios saved{};
  termios raw{};
  volatile sig_atomic_t taken = 0;    // between SignalsInstall and SignalsRemove
  volatile sig_atomic_t entered = 0;  // raw mode and the full-screen modes are on
  volatile sig_atomic_t quit = 0;     // the first quit request: it decides how zelo ends
  volatile sig_atomic_t further = 0;  // another came after it
  int watchdogMs = 0;                 // for the watchdog thread, set before it starts
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t continued = 0;
  volatile sig_atomic_t scrollRegion = 0;  // a frame with DECSTBM is on its way
  // The escape sequences that take the terminal over and give it back, in two
  // sets like the cursor restore: they change while the terminal is taken over
  // (GNU screen found by its answer).
  char enter[2][256]{};
  char leave[2][256]{};
  volatile sig_atomic_t enterSize[2] = {0, 0}, leaveSize[2] = {0, 0};
  volatile sig_atomic_t modesIndex = 0;
  // Two buffers for the cursor restore, so that a handler never reads one being
  // written: the backend fills the other one and then switches.
  char cursorRestore[2][kCursorRestoreSize]{};
  volatile sig_atomic_t cursorRestoreSize[2] = {0, 0};
  volatile sig_atomic_t cursorRestoreIndex = 0;
  struct sigaction previous[NSIG]{};
};
SignalState state;

void WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that hung up: nothing more to do
    bytes += n;
    size -= size_t(n);
  }
}

void Wake() {
  const int saved = errno;
  const char byte = 0;
  (void)!write(state.pipeWrite, &byte, 1);  // a full pipe already wakes the reader
  errno = saved;
}

void OnCrash(int sig, siginfo_t* info, void* context) {
  TerminalLeave();
  RunCrashHook();  // unsaved edits to the recovery file
  const struct sigaction& previous = state.previous[sig];
  // Chain to a handler that was there before us (a sanitizer's report).
  if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
  }
  // Die of the signal as if we had never caught it: the fault repeats, or the
  // raised signal is delivered, when the handler returns.
  signal(sig, SIG_DFL);
  raise(sig);
}

// Quitting is left to the backend's next wait, so that a save that is under way is
// finished rather than cut short, and the unsaved edits are written before zelo
// ends. A further request waits for that too (a service manager sends SIGTERM, then
// SIGHUP; a hung-up shell SIGHUP, SIGCONT, SIGHUP): only the watchdog lets one
// through.
void OnQuit(int sig) {
  if (state.quit != 0) {
    state.further = 1;
    return;
  }
  state.quit = sig;
  Wake();
}

// The quit's writes have not ended in time: the disk hangs. From here on a further
// request ends zelo at once, by the signal's default action, which also ends a
// system call that no handler could interrupt; one that came already does so now.
void* QuitWatchdog(void*) {
  timespec left{time_t(state.watchdogMs / 1000), long(state.watchdogMs % 1000) * 1000000};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
  TerminalLeave();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int sig : TerminationSignals()) sigaction(sig, &action, nullptr);
  if (state.further) kill(getpid(), state.quit);
  return nullptr;
}

void OnStop(int) {
  const int saved = errno;
  TerminalLeave();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);  // stops here; OnContinue runs when we are continued
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
  errno = saved;
}

void OnContinue(int) {
  const int saved = errno;
  if (!state.taken) return;
  // Also after a plain SIGSTOP, when the shell may have reset the terminal's modes.
  state.entered = 0;
  TerminalEnter();
  state.continued = 1;
  Wake();
  errno = saved;
}

void OnResize(int) {
  state.resized = 1;
  Wake();
}

void Install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // One quit request at a time: two that are pending together are then taken in
  // the kernel's order (the lower number first), one after the other, never one
  // inside the other's handler.
  if (handler == OnQuit) {
    for (int quit : TerminationSignals()) sigaddset(&action.sa_mask, quit);
  }
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, &state.previous[sig]);
}

}  // namespace

void SignalsSetCursorRestore(std::string_view bytes) {
  const int next = 1 - state.cursorRestoreIndex;
  const size_t size = bytes.size() < kCursorRestoreSize ? bytes.size() : 0;
  std::memcpy(state.cursorRestore[next], bytes.data(), size);
  state.cursorRestoreSize[next] = sig_atomic_t(size);
  state.cursorRestoreIndex = next;
}

void SignalsSetScrollRegion(bool set) { state.scrollRegion = set ? 1 : 0; }

bool SignalsSetModes(std::string_view enter, std::string_view leave) {
  if (enter.size() >= sizeof state.enter[0] || leave.size() >= sizeof state.leave[0]) return false;
  const int next = 1 - state.modesIndex;
  std::memcpy(state.enter[next], enter.data(), enter.size());
  std::memcpy(state.leave[next], leave.data(), leave.size());
  state.enterSize[next] = sig_atomic_t(enter.size());
  state.leaveSize[next] = sig_atomic_t(leave.size());
  state.modesIndex = next;
  return true;
}

bool TerminalEnter() {
  if (state.entered) return true;
  if (tcsetattr(state.ttyFd, TCSADRAIN, &state.raw) != 0) return false;
  const int modes = state.modesIndex;
  WriteAll(state.ttyFd, state.enter[modes], size_t(state.enterSize[modes]));
  state.entered = 1;
  return true;
}

void TerminalLeave() {
  // The quit watchdog's thread may leave at the same moment: only one sends it.
  if (__atomic_exchange_n(&state.entered, 0, __ATOMIC_SEQ_CST) == 0) return;
  // The cursor shape as it was (SignalsSetCursorRestore), then the modes off.
  // DECSTBM reset only then: it homes the cursor, which without an alternate
  // screen would move the shell's next line.
  if (state.scrollRegion) WriteAll(state.ttyFd, "\x1b[r", 3);
  const int restore = state.cursorRestoreIndex;
  WriteAll(state.ttyFd, state.cursorRestore[restore], size_t(state.cursorRestoreSize[restore]));
  const int modes = state.modesIndex;
  WriteAll(state.ttyFd, state.leave[modes], size_t(state.leaveSize[modes]));
  // Flush: mouse reports still on their way must not be typed into the shell.
  tcsetattr(state.ttyFd, TCSAFLUSH, &state.saved);
}

int SignalsInstall(int ttyFd) {
  if (tcgetattr(ttyFd, &state.saved) != 0) return -1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  state.ttyFd = ttyFd;
  state.pipeRead = fds[0];
  state.pipeWrite = fds[1];
  state.quit = 0;
  state.further = 0;
  state.resized = 0;
  state.continued = 0;
  state.cursorRestoreSize[0] = 0;
  state.cursorRestoreSize[1] = 0;
  state.taken = 1;

  // Raw: every key arrives at once and as itself. ISIG off, so that Ctrl-C, Ctrl-Z
  // and Ctrl-backslash are keys for the program as on the PC; IXON off for Ctrl-S
  // and Ctrl-Q.
  state.raw = state.saved;
  state.raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  state.raw.c_oflag &= ~tcflag_t(OPOST);
  state.raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  state.raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
  state.raw.c_cflag |= CS8;
  state.raw.c_cc[VMIN] = 1;
  state.raw.c_cc[VTIME] = 0;

  for (int sig : kCrashSignals) {
    struct sigaction action {};
    action.sa_sigaction = OnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    sigaction(sig, &action, &state.previous[sig]);
  }
  for (int sig : TerminationSignals()) Install(sig, OnQuit);
  Install(SIGTSTP, OnStop);
  Install(SIGCONT, OnContinue);
  Install(SIGWINCH, OnResize);
  SetTerminationSignalsDeferred(true);
  return state.pipeRead;
}

void SignalsRemove() {
  state.taken = 0;
  SetTerminationSignalsDeferred(false);
  for (int sig : kCrashSignals) sigaction(sig, &state.previous[sig], nullptr);
  for (int sig : TerminationSignals()) sigaction(sig, &state.previous[sig], nullptr);
  for (int sig : kOtherSignals) sigaction(sig, &state.previous[sig], nullptr);
  close(state.pipeRead);
  close(state.pipeWrite);
  state.pipeRead = state.pipeWrite = -1;
  state.ttyFd = -1;
}

void SignalsDie(int sig) {
  TerminalLeave();
  // The signal's own default, not an exit code that imitates it: the shell then says
  // "Terminated", "User defined signal 1", ..., and a core limit is honoured.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);  // a signal whose default does not end the process
}

void SignalsStartQuitWatchdog(int ms) {
  state.watchdogMs = ms;
  // The thread takes no signal: each must reach the main thread's handlers, or, once
  // the watchdog has spoken, end the whole process.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  (void)pthread_create(&thread, &attributes, QuitWatchdog, nullptr);
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

PendingSignals SignalsTake() {
  PendingSignals taken;
  taken.quit = state.quit;
  if (state.resized) {
    state.resized = 0;
    taken.resized = true;
  }
  if (state.continued) {
    state.continued = 0;
    taken.continued = true;
  }
  return taken;
}

void SignalsDrain() {
  char drain[64];
  while (read(state.pipeRead, drain, sizeof drain) > 0) {
  }
}
