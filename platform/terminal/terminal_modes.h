// Which terminal zelo runs in, from the environment: whether it can run there at
// all, and the modes to switch on at start (and off again at every way out).
#pragma once

#include <string>
#include <vector>

#include "platform/terminal/input_decoder.h"

#include "platform/terminal/frame_writer.h"

// The escape sequences that take the terminal over and give it back.
struct TerminalModes {
  std::string enter;
  std::string leave;
  bool gnuScreen = false;  // the mouse and Alt asked of the terminal GNU screen runs in
  bool cursorKeys = false;  // the cursor keys in application mode, as TERM's smkx has it
};

// The modes for the terminal that TERM names, inside GNU screen when STY is set
// (and TMUX is not: tmux sets TERM=screen too). Null arguments count as unset. Of
// TERM's keypad_xmit (smkx) only the cursor keys' application mode is taken, never
// the numeric keypad's (ESC =).
TerminalModes ModesForTerminal(const char* term, const char* sty, const char* tmux);

// Whether to ask the terminal which one it is (DA2) to find GNU screen where the
// environment does not say so: STY is dropped by sudo and su, and a screenrc may
// set TERM to another name. Not inside tmux, which answers for itself.
bool AsksTerminalType(const TerminalModes& modes, const char* tmux);

// When the answer says GNU screen after the plain modes went to it: what to send
// now (screen's own mouse watching off, since it holds a lone Esc meanwhile; the
// mouse and Alt asked of the terminal screen runs in), and the modes from then on.
// Their leave also switches screen's own mouse off, so a signal that comes before
// the switch is written still leaves nothing on.
struct ModeSwitch {
  std::string now;
  TerminalModes modes;
};
ModeSwitch SwitchToGnuScreen(const TerminalModes& sent);

// Whether TERM names a terminal that can address the cursor: not unset, empty,
// "dumb" or "unknown", and, where its terminfo entry can be read, one that has the
// cursor_address capability. When it cannot, why says so in one line, with
// anything unprintable in TERM shown escaped.
bool FullScreenTerminal(const char* term, std::string& why);

// What the terminfo entry for TERM says the terminal does beyond moving the cursor:
// the scroll region, line inserts and deletes, scrolls, erases. Nothing where no
// entry can be read. The repeat is left off: only the terminal's answer shows it.
TerminalAbilities AbilitiesFromTerminfo(const char* term);

// How many colours TERM's terminfo entry says the terminal has (max_colors), or
// where no entry can be read, 256 for a name that says so (*-256color); -1 when
// nothing tells.
int TerminalColours(const char* term);

// The forms TERM's terminfo entry names for the keys the program uses (kcuu1, ...,
// kich1, kdch1, kf1 to kf12, kcbt), for KeyFormsForTerminal; none where no entry
// can be read.
std::vector<KeyForm> TerminfoKeyForms(const char* term);
