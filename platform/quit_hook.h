// The one thing to do before a quit request ends zelo (a termination signal, or
// the terminal hanging up): the area editor writes its unsaved edits there.
#pragma once

using QuitHook = void (*)(int sig);

// Sets the hook (null removes it).
void SetQuitHook(QuitHook hook);

// Runs the hook once, with the termination signals held so that a second signal
// waits until it is done; later calls do nothing. Every path that ends zelo on a
// quit request calls it first, in normal context (never inside a signal handler).
void RunQuitHook(int sig);

// The last thing a crash signal (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL) does
// before zelo dies of it. It runs inside the signal handler: the hook must be
// async-signal-safe (no allocation, no stdio, plain system calls only).
using CrashHook = void (*)();
void SetCrashHook(CrashHook hook);
// Async-signal-safe; runs the hook once.
void RunCrashHook();
