// Keyboard and mouse as one stream of one-byte key codes.
#pragma once

#include <cstdint>

using KeyCode = uint8_t;

constexpr KeyCode KeyMouseUp = 128;
constexpr KeyCode KeyMouseDown = 129;
constexpr KeyCode KeyMouseLeft = 130;
constexpr KeyCode KeyMouseRight = 131;
constexpr KeyCode KeyMouseRightButton = 132;
constexpr KeyCode KeyMouseLeftButton = 133;

constexpr KeyCode KeyEnter = 13;
constexpr KeyCode KeyEsc = 27;
constexpr KeyCode KeyF1 = 187;
constexpr KeyCode KeyF10 = 196;
constexpr KeyCode KeyHome = 199;
constexpr KeyCode KeyUp = 200;
constexpr KeyCode KeyPgUp = 201;
constexpr KeyCode KeyLeft = 203;
constexpr KeyCode KeyRight = 205;
constexpr KeyCode KeyEnd = 207;
constexpr KeyCode KeyDown = 208;
constexpr KeyCode KeyPgDn = 209;
constexpr KeyCode KeyIns = 210;
constexpr KeyCode KeyDel = 211;
constexpr KeyCode KeyAltA = 158;
constexpr KeyCode KeyAltD = 160;
constexpr KeyCode KeyAltF = 161;
constexpr KeyCode KeyAltR = 147;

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
