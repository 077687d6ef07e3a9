// zelo: edits the file areas (FILES.RA) of an RA bulletin-board system.
#include <cstdio>
#include <memory>
#include <string>

#include "app/main_sequence.h"
#include "platform/console.h"
#include "platform/terminal/terminal_backend.h"

int main() {
  std::string error;
  std::unique_ptr<ConsoleBackend> terminal = OpenTerminalBackend(error);
  if (!terminal) {
    std::fprintf(stderr, "zelo: %s\n", error.c_str());
    return 1;
  }
  ConsoleAttach(terminal.get());
  RunMainSequence();
}
