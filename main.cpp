// zelo: edits the file areas (FILES.RA) of an RA bulletin-board system.
#include <cstdio>
#include <memory>
#include <string>

#include "app/main_sequence.h"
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
  ConsoleAttach(terminal.get());
  RunMainSequence();
}
