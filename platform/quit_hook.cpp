#include "platform/quit_hook.h"

#include <csignal>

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

std::string RunQuitHook(int sig) {
  if (state.ran || state.hook == nullptr) return {};
  state.ran = true;
  // No hold here: a blocked signal could not reach the watchdog that lets a further
  // one end zelo when this write hangs.
  return state.hook(sig);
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
