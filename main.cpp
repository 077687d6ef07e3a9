// zelo: edits the file areas (FILES.RA) of an RA bulletin-board system.
#include <cstdio>
#include <memory>
#include <string>

#include "app/area_table.h"
#include "app/main_sequence.h"
#include "app/recovery.h"
#include "platform/console.h"
#include "platform/replace_file.h"
#include "platform/terminal/terminal_backend.h"
#include "platform/visible_text.h"

int main() {
  // Before anything is written: a file-size limit must fail a write, not end zelo.
  IgnoreFileSizeSignal();
  std::string error;
  std::unique_ptr<ConsoleBackend> terminal = OpenTerminalBackend(error);
  if (!terminal) {
    // The reason may name something from the environment (TERM): shown, never obeyed.
    std::fprintf(stderr, "zelo: %s\n", VisibleText(error).c_str());
    return 1;
  }
  // Ctrl-C from the terminal-size notice quits; unsaved edits go to the recovery file.
  SetUnsavedEditsHooks({[] { return ChangedFlag != 0; }, [] { return WriteRecoveryFile(); }});
  ConsoleAttach(terminal.get());
  RunMainSequence();
}
