// Message boxes and Yes/No questions in the middle of the screen.
#pragma once

#include "screen/short_string.h"

void ShowMessageBox(const ShortString& text);
void ShowBufferEmpty();
bool ConfirmDelete(int area);
bool ConfirmEraseArea200();
bool ConfirmEraseBuffer();
bool AskSaveChanges();
// FILES.RA's bytes changed since it was loaded: true (overwrite) only on Y or y;
// N, Esc, Enter and a click answer No.
bool ConfirmOverwriteChanged();
// A recovery file of unsaved changes was found: true = load it. Enter, Y, y and the
// left button answer Yes, N and n No; Esc is ignored.
bool ConfirmLoadRecovery();
