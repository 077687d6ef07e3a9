#include "app/flags_editor.h"

#include "app/area_table.h"
#include "app/glyphs.h"
#include "app/key_bindings.h"
#include "app/layout.h"
#include "app/palette.h"
#include "screen/key_events.h"
#include "screen/text.h"
#include "screen/video.h"
#include "screen/windows.h"

namespace {

constexpr int kFlagLines = 8;

// The set being edited and the line in hand, for the keys' actions.
FlagSet* flagsInHand = nullptr;
int line = 1;

ShortString FlagLabel(int lineNumber) {
  ShortString label(" #");
  label += uint8_t('0' + lineNumber);
  label += ShortString(" : ");
  return label;
}

// The shadow darkens what the form shows there; every one of its cells holds a
// shade or a character of the form.
void DrawShadow() {
  ForEachShadowCell(kFlagsLeft, kFlagsTop, kFlagsRight, kFlagsBottom,
                    [](uint8_t column, uint8_t row) {
                      PutText(column, row, kShadow, OneChar(ReadCell(column, row)));
                    });
}

// The shadow cells belong to the edit form beneath; give them back its colours.
void RepaintFormUnderShadow() {
  ForEachShadowCell(kFlagsLeft, kFlagsTop, kFlagsRight, kFlagsBottom,
                    [](uint8_t column, uint8_t row) {
                      PutText(column, row, FormScreenColours(column, row),
                              OneChar(ReadCell(column, row)));
                    });
}

void ToggleLine(int) { ToggleBit(*flagsInHand, line - 1); }
void LineUp(int) { --line; }
void LineDown(int) { ++line; }
void FirstLine(int) { line = 1; }
void LastLine(int) { line = kFlagLines; }

// The pop-up's own keys, in the order of the README's key table. Only Esc and the
// right button close it: F10, the mouse moved sideways and every key not named do
// nothing.
constexpr KeyBinding kFlagKeys[] = {
    {KeyUp, LineUp},          {KeyDown, LineDown},
    {KeyMouseUp, LineUp},     {KeyMouseDown, LineDown},
    {KeyHome, FirstLine},     {KeyPgUp, FirstLine},
    {KeyEnd, LastLine},       {KeyPgDn, LastLine},
    {KeyEnter, ToggleLine},   {KeyMouseLeftButton, ToggleLine},
    {KeyEsc, KeyOutcome::Leave}, {KeyMouseRightButton, KeyOutcome::Leave},
};

}  // namespace

void ToggleBit(uint8_t& byte, int bit) {
  ChangedFlag = 1;
  byte = uint8_t(byte ^ (1u << bit));
}

void ShowFlagLines(int current, uint8_t value) {
  for (int k = 1; k <= kFlagLines; ++k) {
    PutText(kFlagLabelColumn, uint8_t(kFirstFlagLineRow + k - 1), kFormLabel, FlagLabel(k));
  }
  PutText(kFlagLabelColumn, uint8_t(kFirstFlagLineRow + current - 1), kFormLabelCurrent,
          FlagLabel(current));
  for (int k = 1; k <= kFlagLines; ++k) {
    PutText(kFlagMarkColumn, uint8_t(kFirstFlagLineRow + k - 1), kFormValue,
            OneChar((value >> (k - 1)) & 1 ? kFlagOn : kFlagOff));
  }
}

void EditFlagSet(FlagSet& flags) {
  PopupOpen(kFlagsLeft, kFlagsTop, kFlagsRight, kFlagsBottom, kWindowFrame, 1);
  DrawShadow();
  PutText(kFlagsTitleColumn, kFlagsTop, kWindowTitle, " Flags ");
  flagsInHand = &flags;
  line = 1;
  KeyOutcome outcome = KeyOutcome::Stay;
  while (outcome != KeyOutcome::Leave) {
    ShowFlagLines(line, flags);
    outcome = DispatchKey(kFlagKeys, GetKeyEvent());
    if (line == 0) line = kFlagLines;
    if (line == kFlagLines + 1) line = 1;
  }
  flagsInHand = nullptr;
  PopupClose();
  RepaintFormUnderShadow();
}
