#include "app/boxes.h"

#include <initializer_list>

#include "app/palette.h"
#include "platform/console.h"
#include "screen/key_events.h"
#include "screen/text.h"
#include "screen/video.h"
#include "screen/windows.h"

namespace {

bool IsOneOf(KeyCode key, std::initializer_list<KeyCode> keys) {
  for (KeyCode k : keys) {
    if (k == key) return true;
  }
  return false;
}

void WaitForOneOf(std::initializer_list<KeyCode> keys) {
  while (!IsOneOf(GetKeyEvent(), keys)) {
  }
}

enum class Default : uint8_t { Yes, No };

// How long after a question that guards data shows its keys are still taken for
// typed ahead: a held key repeats after 250-660 ms, and a key meant for what stood
// there before lands within that time too.
constexpr int kGuardMs = 700;

struct Question {
  int16_t right, bottom;
  ShortString line1, line2;  // line2 may be empty
  uint8_t cursorColumn, cursorRow;
  bool acceptsEsc;
  Default answer = Default::Yes;  // No: only Y or y says Yes, every other answer is No
  bool guarded = false;  // it guards data: only a key pressed after it shows answers
  ShortString line3 = {};  // on row 14, may be empty
};

// Bell, box, cursor behind the question, then the first accepted key decides.
bool Ask(const Question& q) {
  ConsoleWrite("\x07");
  PopupOpen(25, 10, q.right, q.bottom, kBoxFrame, 1);
  PutText(27, 12, kBoxText, q.line1);
  if (!q.line2.Empty()) PutText(27, 13, kBoxText, q.line2);
  if (!q.line3.Empty()) PutText(27, 14, kBoxText, q.line3);
  CursorOn();
  PlaceCursor(q.cursorColumn, q.cursorRow);
  if (q.guarded) {
    ConsolePresent();
    ConsoleDropTypeahead(kGuardMs);
  }
  KeyCode key;
  for (;;) {
    key = GetKeyEvent();
    if (IsOneOf(key, {KeyEnter, 'N', 'Y', 'n', 'y', KeyMouseLeftButton})) break;
    if (q.acceptsEsc && key == KeyEsc) break;
    if (q.answer == Default::No && key == KeyMouseRightButton) break;
  }
  PopupClose();
  CursorOff();
  if (q.answer == Default::No) return key == 'Y' || key == 'y';
  return !(key == KeyEsc || key == 'N' || key == 'n');
}

}  // namespace

void ShowMessageBox(const ShortString& text) {
  PopupOpen(30, 10, int16_t(34 + text.Length()), 14, kBoxFrame, 1);
  PutText(32, 12, kBoxText, text);
  WaitForOneOf({KeyEnter, KeyCtrlT, KeyEsc, KeyMouseRightButton});
  PopupClose();
}

void ShowBufferEmpty() {
  PopupOpen(29, 10, 51, 14, kBoxFrame, 1);
  PutText(31, 12, kBoxText, "Buffer is empty...!");
  WaitForOneOf({KeyEnter, KeyCtrlT, KeyEsc, KeyMouseRightButton, KeyMouseLeftButton});
  PopupClose();
}

bool ConfirmDelete(int area) {
  const ShortString number = IntToText(area);
  return Ask({59, 15, "Are you sure you want to delete",
              ShortString("area number ") + number + " ? (Y/n)",
              uint8_t(48 + number.Length()), 13, true});
}

bool ConfirmEraseArea200() {
  return Ask({60, 15, "This will erase area number 200!", "Continue ? (Y/n)", 44, 13, true});
}

bool ConfirmEraseBuffer() {
  return Ask({61, 15, "This will erase the saved area in", "the buffer, continue ? (Y/n)", 56,
              13, true});
}

bool AskSaveChanges() {
  // No Esc here: at the very end the operator must say Yes or No.
  return Ask({66, 14, "Changed have been made, Save (Y/n) ?", "", 64, 12, false});
}

bool ConfirmOverwriteChanged() {
  // Another program's save would be undone: nothing but an explicit Y overwrites.
  return Ask({62, 15, "FILES.RA has changed on disk since", "it was loaded, overwrite (y/N) ?",
              60, 13, true, Default::No, true});
}

bool ConfirmLoadRecovery(const ShortString& when) {
  return Ask({60, 16, "Changes that were not saved when", ShortString("zelo ended, ") + when + ",",
              40, 14, false, Default::Yes, true, "load (Y/n) ?"});
}
