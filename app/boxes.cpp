#include "app/boxes.h"

#include "app/key_bindings.h"
#include "app/layout.h"
#include "app/palette.h"
#include "platform/console.h"
#include "screen/key_events.h"
#include "screen/text.h"
#include "screen/video.h"
#include "screen/windows.h"

namespace {

constexpr KeyOutcome kYes = KeyOutcome::Yes, kNo = KeyOutcome::No, kClose = KeyOutcome::Leave;

// The keys of the boxes; every key not named is read and ignored. A notice closes on
// Enter, Ctrl-T, Esc or the right button; the buffer's notice on the left button too.
constexpr KeyBinding kMessageKeys[] = {
    {KeyEnter, kClose}, {KeyCtrlT, kClose}, {KeyEsc, kClose}, {KeyMouseRightButton, kClose},
};
constexpr KeyBinding kBufferEmptyKeys[] = {
    {KeyEnter, kClose},           {KeyCtrlT, kClose}, {KeyEsc, kClose},
    {KeyMouseRightButton, kClose}, {KeyMouseLeftButton, kClose},
};
// A (Y/n) question: Enter, Y, y and the left button say Yes; N, n and Esc say No.
constexpr KeyBinding kYesNoKeys[] = {
    {KeyEnter, kYes}, {'Y', kYes}, {'y', kYes}, {KeyMouseLeftButton, kYes},
    {'N', kNo},       {'n', kNo},  {KeyEsc, kNo},
};
// The same where the operator must say Yes or No: Esc is ignored.
constexpr KeyBinding kYesNoNoEscKeys[] = {
    {KeyEnter, kYes}, {'Y', kYes}, {'y', kYes}, {KeyMouseLeftButton, kYes},
    {'N', kNo},       {'n', kNo},
};
// A (y/N) question: nothing but an explicit Y says Yes; Enter, N, n, Esc and either
// button say No.
constexpr KeyBinding kNoUnlessYesKeys[] = {
    {'Y', kYes},      {'y', kYes},
    {KeyEnter, kNo},  {'N', kNo}, {'n', kNo}, {KeyEsc, kNo},
    {KeyMouseLeftButton, kNo},    {KeyMouseRightButton, kNo},
};

// How long after a question that guards data shows its keys are still taken for
// typed ahead: a held key repeats after 250-660 ms, and a key meant for what stood
// there before lands within that time too.
constexpr int kGuardMs = 700;

struct Question {
  int16_t right, bottom;
  ShortString line1, line2;  // line2 may be empty
  uint8_t cursorColumn, cursorRow;
  KeyTable keys;
  bool guarded = false;  // it guards data: only a key pressed after it shows answers
  ShortString line3 = {};  // on the row below line2, may be empty
};

// Bell, box, cursor behind the question, then the first key that answers decides.
bool Ask(const Question& q) {
  ConsoleWrite("\x07");
  PopupOpen(kQuestionLeft, kBoxTop, q.right, q.bottom, kBoxFrame, 1);
  PutText(kQuestionTextColumn, kBoxFirstLineRow, kBoxText, q.line1);
  if (!q.line2.Empty()) PutText(kQuestionTextColumn, kBoxFirstLineRow + 1, kBoxText, q.line2);
  if (!q.line3.Empty()) PutText(kQuestionTextColumn, kBoxFirstLineRow + 2, kBoxText, q.line3);
  CursorOn();
  PlaceCursor(q.cursorColumn, q.cursorRow);
  if (q.guarded) {
    ConsolePresent();
    ConsoleDropTypeahead(kGuardMs);
  }
  const KeyOutcome answer = AwaitOutcome(q.keys);
  PopupClose();
  CursorOff();
  return answer == kYes;
}

// A box of one line of text, one blank column left of it, until a key closes it.
void Notify(int16_t left, int16_t right, const ShortString& text, KeyTable keys) {
  PopupOpen(left, kBoxTop, right, kBoxTop + 4, kBoxFrame, 1);
  PutText(uint8_t(left + 2), kBoxFirstLineRow, kBoxText, text);
  AwaitOutcome(keys);
  PopupClose();
}

}  // namespace

void ShowMessageBox(const ShortString& text) {
  Notify(30, int16_t(34 + text.Length()), text, kMessageKeys);
}

void ShowNotice(int16_t left, int16_t right, const ShortString& text) {
  Notify(left, right, text, kMessageKeys);
}

void ShowBufferEmpty() { Notify(29, 51, "Buffer is empty...!", kBufferEmptyKeys); }

bool ConfirmDelete(int area) {
  const ShortString number = IntToText(area);
  return Ask({59, 15, "Are you sure you want to delete",
              ShortString("area number ") + number + " ? (Y/n)",
              uint8_t(48 + number.Length()), 13, kYesNoKeys});
}

bool ConfirmEraseArea200() {
  return Ask({60, 15, "This will erase area number 200!", "Continue ? (Y/n)", 44, 13, kYesNoKeys});
}

bool ConfirmEraseBuffer() {
  return Ask({61, 15, "This will erase the saved area in", "the buffer, continue ? (Y/n)", 56,
              13, kYesNoKeys});
}

bool AskSaveChanges() {
  // No Esc here: at the very end the operator must say Yes or No.
  return Ask({66, 14, "Changed have been made, Save (Y/n) ?", "", 64, 12, kYesNoNoEscKeys});
}

bool ConfirmOverwriteChanged() {
  // Another program's save would be undone: nothing but an explicit Y overwrites.
  return Ask({62, 15, "FILES.RA has changed on disk since", "it was loaded, overwrite (y/N) ?",
              60, 13, kNoUnlessYesKeys, true});
}

bool ConfirmLoadRecovery(const ShortString& when) {
  return Ask({60, 16, "Changes that were not saved when", ShortString("zelo ended, ") + when + ",",
              40, 14, kYesNoNoEscKeys, true, "load (Y/n) ?"});
}
