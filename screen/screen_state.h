// What the window and the saved-screen operations share: the toolkit's error code
// and the number of rows the console window had at start. Kept apart so that
// neither of those modules needs the other's header for it.
#pragma once

#include <cstdint>

extern uint16_t ScreenErrorCode;     // 0 after a call that went well
extern uint8_t ReportScreenErrors;   // 1: an error ends the program with a message
extern uint8_t ScreenRows;           // set by InitWindows

// Records code as the toolkit's error; with ReportScreenErrors set, says so and
// ends the program with status 11 instead of returning.
void ScreenError(uint8_t code);
