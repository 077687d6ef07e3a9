#include "platform/quit_hook.h"

#include <csignal>

#include "platform/replace_file.h"

namespace {

struct QuitHookState {
  QuitHook hook = nullptr;
  bool ran = false;
  CrashHook crashHook = nullptr;
  volatile sig_atomic_t crashRan = 0;
};
QuitHookState state;

}  // namespace

void SetQuitHook(QuitHook hook) {
  state.hook = hook;
  state.ran = false;
}

void RunQuitHook(int sig) {
  if (state.ran || state.hook == nullptr) return;
  state.ran = true;
  TerminationSignalHold held;
  state.hook(sig);
}

void SetCrashHook(CrashHook hook) {
  state.crashHook = hook;
  state.crashRan = 0;
}

void RunCrashHook() {
  // A second fault inside the hook must not run it again.
  if (state.crashRan || state.crashHook == nullptr) return;
  state.crashRan = 1;
  state.crashHook();
}
