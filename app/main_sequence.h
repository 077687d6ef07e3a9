// The program's main sequence from start to exit.
#pragma once

// Sets RaDirectory from RA and proves CONFIG.RA there can be read, or stops the
// program with a message.
void CheckRaSetup();

// Runs the whole program on the attached console and ends it through ExitProgram.
[[noreturn]] void RunMainSequence();
