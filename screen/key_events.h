// Keyboard and mouse as one stream of one-byte key codes.
#pragma once

#include <cstdint>

#include "platform/key_codes.h"

using IdleProc = void (*)();
using KeyResultProc = void (*)(KeyCode& code);

extern uint8_t MouseAvailable;
extern int16_t MouseSensitivity;
extern IdleProc IdleHook;
extern KeyResultProc KeyResultHook;
extern uint8_t KeyClickOn;

void InitKeyEvents();
void SetKeyEventDefaults();
bool MousePresent();
KeyCode GetKeyEvent();
// The key code of an extended key's scan code; false when the keystroke is dropped.
bool ExtendedKeyCode(uint8_t scanCode, KeyCode& code);
void ReadMouseState(uint8_t& buttons, uint16_t& column, uint16_t& row);
void SetMousePosition(int16_t column, int16_t row);
bool ButtonWasPressed(uint8_t button);
void KeyClick();
