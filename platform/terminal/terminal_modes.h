// Which terminal zelo runs in, from the environment: whether it can run there at
// all, and the modes to switch on at start (and off again at every way out).
#pragma once

#include <string>

// The escape sequences that take the terminal over and give it back.
struct TerminalModes {
  std::string enter;
  std::string leave;
};

// The modes for the terminal that TERM names, inside GNU screen when STY is set
// (and TMUX is not: tmux sets TERM=screen too). Null arguments count as unset.
TerminalModes ModesForTerminal(const char* term, const char* sty, const char* tmux);

// Whether TERM names a terminal that can address the cursor: not unset, empty,
// "dumb" or "unknown", and, where its terminfo entry can be read, one that has the
// cursor_address capability. When it cannot, why says so in one line, with
// anything unprintable in TERM shown escaped.
bool FullScreenTerminal(const char* term, std::string& why);

// How many colours TERM's terminfo entry says the terminal has (max_colors), or
// where no entry can be read, 256 for a name that says so (*-256color); -1 when
// nothing tells.
int TerminalColours(const char* term);
