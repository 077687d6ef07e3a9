// Signal handling for the real terminal: the handlers and what they share with the
// backend. Only one terminal is taken over at a time, so this is process state.
#pragma once

#include <csignal>
#include <string_view>

// What arrived since the backend last looked (each cleared by its Take function).
struct PendingSignals {
  int quit = 0;  // the first signal whose default ends the process (SIGTERM, SIGHUP, ...)
  bool resized = false;
  bool continued = false;  // back from a stop: the terminal needs a full repaint
};

// Installs the handlers for a terminal open on ttyFd whose state before raw mode
// was saved; the handlers restore it before the process stops or dies. Returns the
// read end of the self-pipe that becomes readable when a signal arrives, or -1.
int SignalsInstall(int ttyFd);
// Puts the previous handlers back and closes the self-pipe.
void SignalsRemove();

// The escape sequences TerminalEnter and TerminalLeave write (copied; false when
// they are too long). Set before TerminalEnter; set again while the terminal is
// taken over, a handler sees either the old pair or the new one, never a mix.
bool SignalsSetModes(std::string_view enter, std::string_view leave);

// Switches the terminal to raw mode and the full-screen modes, and back. Both are
// async-signal-safe and idempotent; SignalsInstall must have run.
bool TerminalEnter();
void TerminalLeave();

// What the leave sequence sends to put the cursor shape back (a DECSCUSR, or
// nothing); at most 15 bytes. Empty until set.
void SignalsSetCursorRestore(std::string_view bytes);

// Whether a frame that sets a scroll region is being written: a way out that cuts it
// short resets the region (both screens share it) before the modes go off.
void SignalsSetScrollRegion(bool set);

// Gives the terminal back, then ends the process as sig's default action does, so
// that the shell sees the usual status. Async-signal-safe.
[[noreturn]] void SignalsDie(int sig);

// Once a quit request is taken and zelo writes what it must before it ends: a
// watchdog that, after ms, lets a further quit request end zelo at once (a request
// that came meanwhile does so then). Until then further requests wait.
void SignalsStartQuitWatchdog(int ms);

// Takes the flags; cheap enough for every frame (no system call).
PendingSignals SignalsTake();
// Empties the self-pipe once poll has found it readable.
void SignalsDrain();
