// Keyboard and mouse as one stream of one-byte key codes.
#pragma once

#include <cstdint>

#include "platform/key_codes.h"

using IdleProc = void (*)();
using KeyResultProc = void (*)(KeyCode& code);

extern uint8_t MouseAvailable;    // set by InitKeyEvents from MousePresent
extern int16_t MouseSensitivity;  // columns the mouse must move for a Left or Right
extern IdleProc IdleHook;          // called on every turn of GetKeyEvent's wait
extern KeyResultProc KeyResultHook;  // may change a code before GetKeyEvent returns it
extern uint8_t KeyClickOn;        // 1: every keystroke read clicks

void InitKeyEvents();
void SetKeyEventDefaults();
// Asks the mouse driver (int 33h, function 0); false when its vector is empty.
bool MousePresent();
// Waits for the next key or mouse event and returns its code: a character, an
// extended key's code, or a mouse code (a button, or a move of the mouse away from
// the centre, where it is put back on each call). Mouse events beat waiting keys,
// which stay for the next call.
KeyCode GetKeyEvent();
// The key code of an extended key's scan code; false when the keystroke is dropped.
bool ExtendedKeyCode(uint8_t scanCode, KeyCode& code);
void ReadMouseState(uint8_t& buttons, uint16_t& column, uint16_t& row);
void SetMousePosition(int16_t column, int16_t row);
// Whether button (0 left, 1 right) was pressed since the driver was last asked.
bool ButtonWasPressed(uint8_t button);
void KeyClick();
