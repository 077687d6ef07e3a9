// The program's main sequence from start to exit, and its start-up stops.
#pragma once

#include "screen/short_string.h"

// Sets RaDirectory from RA and proves CONFIG.RA there can be read, or stops the
// program with a message.
void CheckRaSetup();

// Fills slots 1, 2, ... from FILES.RA in RaDirectory and takes its snapshot
// (LoadAreaFile); stops the program with a message when the file cannot be opened.
// Records beyond 200 are passed over.
void LoadAreas();

// Runs the whole program on the attached console and ends it through ExitProgram.
[[noreturn]] void RunMainSequence();

// Message on a cleared light grey screen, then the end of the program with exit
// code 1 (a start-up failure).
[[noreturn]] void StopWithMessage(const ShortString& text);
// RA, or a path built from it, as a message quotes it: its control bytes in caret
// notation (ESC as "^["), so that neither the PC screen nor the shell obeys them.
ShortString QuotedInMessage(const ShortString& text);
