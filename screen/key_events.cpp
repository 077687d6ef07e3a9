#include "screen/key_events.h"

#include "platform/console.h"

namespace {

void DoNothing() {}
void LeaveCode(KeyCode&) {}

constexpr uint16_t kMouseVector = 0x00CC;
constexpr int16_t kCentreColumn = 40;
constexpr int16_t kCentreRow = 13;
constexpr int kButtonRepeatMs = 200;

}  // namespace

uint8_t MouseAvailable = 0;
int16_t MouseSensitivity = 0;
IdleProc IdleHook = DoNothing;
KeyResultProc KeyResultHook = LeaveCode;
uint8_t KeyClickOn = 0;

void InitKeyEvents() {
  MouseAvailable = MousePresent() ? 1 : 0;
  MouseSensitivity = MouseAvailable ? 1 : 0;
  SetKeyEventDefaults();
}

void SetKeyEventDefaults() {
  IdleHook = DoNothing;
  KeyResultHook = LeaveCode;
  KeyClickOn = 0;
}

bool MousePresent() {
  if (ReadLowMemoryWord(kMouseVector) == 0) return false;
  Registers regs;
  regs.ax = 0;
  MouseDriverCall(regs);
  return regs.ax != 0;
}

bool ExtendedKeyCode(uint8_t scanCode, KeyCode& code) {
  const int s = scanCode;
  const bool plus128 = s == 15 || (s >= 16 && s <= 25) || (s >= 30 && s <= 38) ||
                       (s >= 44 && s <= 50) || (s >= 59 && s <= 68) || (s >= 71 && s <= 73) ||
                       s == 75 || s == 77 || (s >= 79 && s <= 127);
  if (plus128) {
    code = KeyCode(s + 128);
    return true;
  }
  // F11, F12 and the rest above 127 land just above the six mouse codes, some of
  // them on the same codes as Shift-Tab and Alt-Q..Alt-E.
  if (s >= 128 && s <= 140) {
    code = KeyCode(s + 6);
    return true;
  }
  return false;
}

void ReadMouseState(uint8_t& buttons, uint16_t& column, uint16_t& row) {
  Registers regs;
  regs.ax = 3;
  MouseDriverCall(regs);
  buttons = uint8_t(regs.bx & 0x03);
  column = uint16_t(regs.cx / 8);
  row = uint16_t(regs.dx / 8);
}

void SetMousePosition(int16_t column, int16_t row) {
  Registers regs;
  regs.ax = 4;
  regs.cx = uint16_t(column * 8 - 1);
  regs.dx = uint16_t(row * 8 - 1);
  MouseDriverCall(regs);
}

bool ButtonWasPressed(uint8_t button) {
  Registers regs;
  regs.ax = 5;
  regs.bx = button;
  MouseDriverCall(regs);
  return regs.bx > 0;
}

void KeyClick() {
  if (!KeyClickOn) return;
  SoundOn(50);
  DelayMs(5);
  SoundOff();
}

KeyCode GetKeyEvent() {
  KeyCode code = 0;
  bool mouseEvent = false;
  // Every call measures movement from the same place.
  if (MouseAvailable) SetMousePosition(kCentreColumn, kCentreRow);
  for (;;) {
    if (IdleHook != nullptr) IdleHook();
    if (MouseAvailable) {
      uint8_t buttons = 0;
      uint16_t column = 0, row = 0;
      ReadMouseState(buttons, column, row);
      if (buttons == 1 || buttons == 2) {
        code = buttons == 1 ? KeyMouseLeftButton : KeyMouseRightButton;
        mouseEvent = true;
        DelayMs(kButtonRepeatMs);
        // Empties the press counter only; a button still held is found again by the
        // next call, which is how holding it repeats.
        while (ButtonWasPressed(buttons == 1 ? 0 : 1)) {
        }
      }
      const int16_t c = int16_t(column), r = int16_t(row);
      // Vertical first, with a fixed threshold; a movement beats a button.
      if (r - kCentreRow > 1) {
        code = KeyMouseDown;
        mouseEvent = true;
      } else if (kCentreRow - r > 1) {
        code = KeyMouseUp;
        mouseEvent = true;
      } else if (c - kCentreColumn > MouseSensitivity) {
        code = KeyMouseRight;
        mouseEvent = true;
      } else if (kCentreColumn - c > MouseSensitivity) {
        code = KeyMouseLeft;
        mouseEvent = true;
      }
    }
    if (mouseEvent || KeyAvailable()) break;
  }

  // A keystroke that arrived with a mouse event waits in the buffer for the next call.
  while (!mouseEvent) {
    const uint8_t character = ReadRawKey();
    KeyClick();
    if (character != 0) {
      code = character;
      break;
    }
    // Keys without a code of their own are swallowed, and the wait goes on in
    // ReadRawKey without watching the mouse.
    if (ExtendedKeyCode(ReadRawKey(), code)) break;
  }

  if (KeyResultHook != nullptr) KeyResultHook(code);
  return code;
}
