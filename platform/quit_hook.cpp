#include "platform/quit_hook.h"

#include "platform/replace_file.h"

namespace {

struct QuitHookState {
  QuitHook hook = nullptr;
  bool ran = false;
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
