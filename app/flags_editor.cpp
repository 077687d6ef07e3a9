#include "app/flags_editor.h"

#include "app/area_table.h"
#include "app/palette.h"
#include "screen/key_events.h"
#include "screen/text.h"
#include "screen/video.h"
#include "screen/windows.h"

namespace {

constexpr uint8_t kShade = 177;
constexpr uint8_t kFlagOn = 254;

ShortString OneChar(uint8_t character) { return ShortString::Repeat(1, character); }

ShortString FlagLabel(int line) {
  ShortString label(" #");
  label += uint8_t('0' + line);
  label += ShortString(" : ");
  return label;
}

void DrawShadow() {
  PutText(74, 5, kShadow, RepeatChar(2, kShade));
  for (uint8_t row = 6; row <= 16; ++row) {
    PutText(74, row, kShadow, OneChar(ReadCell(74, row)));
    PutText(75, row, kShadow, OneChar(kShade));
  }
  for (uint8_t column = 65; column <= 73; ++column) {
    PutText(column, 16, kShadow, OneChar(ReadCell(column, 16)));
  }
}

// The shadow cells belong to the edit form beneath; give them back its colours.
void RepaintFormUnderShadow() {
  PutText(74, 5, kBackdrop, RepeatChar(2, kShade));
  PutText(75, 6, kBackdrop, OneChar(kShade));
  for (uint8_t row = 6; row <= 16; ++row) {
    PutText(74, row, kWindowFrame, OneChar(ReadCell(74, row)));
  }
  for (uint8_t column = 65; column <= 73; ++column) {
    PutText(column, 16, kFormValue, OneChar(ReadCell(column, 16)));
  }
  // Column 75 below row 6 is the form's own shadow and already looks right.
}

}  // namespace

void ToggleBit(uint8_t& byte, int bit) {
  ChangedFlag = 1;
  byte = uint8_t(byte ^ (1u << bit));
}

void ShowFlagLines(int line, uint8_t value) {
  for (int k = 1; k <= 8; ++k) PutText(64, uint8_t(5 + k), kFormLabel, FlagLabel(k));
  PutText(64, uint8_t(line + 5), kFormLabelCurrent, FlagLabel(line));
  for (int k = 1; k <= 8; ++k) {
    PutText(71, uint8_t(5 + k), kFormValue, OneChar((value >> (k - 1)) & 1 ? kFlagOn : '-'));
  }
}

void EditFlagSet(FlagSet& flags) {
  PopupOpen(63, 4, 73, 15, kWindowFrame, 1);
  DrawShadow();
  PutText(65, 4, kWindowTitle, " Flags ");
  int line = 1;
  KeyCode key = 0;
  while (key != KeyEsc && key != KeyMouseRightButton) {
    ShowFlagLines(line, flags);
    key = GetKeyEvent();
    switch (key) {
      case KeyEnter:
      case KeyMouseLeftButton:
        ToggleBit(flags, line - 1);
        break;
      case KeyUp:
      case KeyMouseUp:
        --line;
        break;
      case KeyDown:
      case KeyMouseDown:
        ++line;
        break;
      case KeyHome:
      case KeyPgUp:
        line = 1;
        break;
      case KeyEnd:
      case KeyPgDn:
        line = 8;
        break;
      default:
        break;
    }
    if (line == 0) line = 8;
    if (line == 9) line = 1;
  }
  PopupClose();
  RepaintFormUnderShadow();
}
