/*
 * Records the toolkit's latest error and, when asked, turns it into a message and program exit.
 */
#include "screen/screen_state.h"

#include "platform/console.h"
#include "platform/dos.h"

uint16_t ScreenErrorCode = 0;
uint8_t ReportScreenErrors = 0;
uint8_t ScreenRows = 25;

void ScreenError(uint8_t code) {
  ScreenErrorCode = code;
  if (ReportScreenErrors == 1) {
    ConsoleWriteLine("\xFE ERROR: Cannot save/restore screen");
    ExitProgram(11);
  }
}
