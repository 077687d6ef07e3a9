// The one thing to do before a quit request ends zelo (a termination signal, or
// the terminal hanging up): the area editor writes its unsaved edits there.
#pragma once

#include <string>

// Returns what the sysop is to be told on the way out (where the unsaved edits
// went, or that they could not be kept); empty when there is nothing to say.
using QuitHook = std::string (*)(int sig);

// Sets the hook (null removes it).
void SetQuitHook(QuitHook hook);

// Runs the hook once and returns what it said; later calls do nothing and return
// nothing. Every path that ends zelo on a quit request calls it first, in normal
// context (never inside a signal handler), with the terminal's handlers taking
// further signals meanwhile (they wait for it, within a watchdog's time).
std::string RunQuitHook(int sig);

// The last thing a crash signal (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL) does
// before zelo dies of it. It runs inside the signal handler: the hook must be
// async-signal-safe (no allocation, no stdio, plain system calls only).
using CrashHook = void (*)();
void SetCrashHook(CrashHook hook);
// Async-signal-safe; runs the hook once.
void RunCrashHook();
