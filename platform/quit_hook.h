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
